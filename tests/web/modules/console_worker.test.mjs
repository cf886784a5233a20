// The page's side of a console's worker, over a stand-in Worker: every
// message goes through the protocol's dispatch, `loaded` settles the
// worker's promise and no console hears it, the others reach the console in
// order, those said before it listened first, a script that fails is the
// console's `failed`, and a message of no known type fails loudly.
//
//   node --test tests/web/modules/console_worker.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

/** The Worker that the module starts: the messages it says to the page are
 * handed to its onmessage, as the browser would. */
class StandInWorker {
  /** @type {StandInWorker[]} every one started, in order */
  static started = [];

  constructor(/** @type {string | URL} */ address) {
    StandInWorker.started.push(this);
    this.address = address;
    this.terminated = false;
    /** @type {((event: {data: unknown}) => void) | null} */
    this.onmessage = null;
    /** @type {((event: {message: string}) => void) | null} */
    this.onerror = null;
  }

  terminate() {
    this.terminated = true;
  }

  /** The script's failure to start, as a browser tells it: no message. */
  fail() {
    /** @type {(event: {message: string}) => void} */ (this.onerror)({ message: '' });
  }

  say(/** @type {unknown} */ data) {
    /** @type {(event: {data: unknown}) => void} */ (this.onmessage)({ data });
  }
}
// A window without Trusted Types: the page's policy then checks the address alone.
Object.assign(globalThis, { Worker: StandInWorker, window: {}, document: { baseURI: 'https://example.org/belvrand/' } });
const { ConsoleWorker } = await import('../../../web/page/console_worker.js');
const { loadConsole, Refusal } = await import('../../../web/page/startup.js');

/** A console's handlers that note each message they take, by its type. */
function noting(/** @type {string[]} */ heard) {
  const note = (/** @type {{type: string}} */ message) => heard.push(message.type);
  return {
    'not-loaded': note, failed: note, out: note, err: note, read: note, dropped: note,
    'run-begins': note, 'run-ends': note, cut: note, saved: note, exit: note,
  };
}

test('loaded settles the worker and reaches no console; the others reach it in order', async () => {
  const worker = new ConsoleWorker('jspi');
  const standIn = /** @type {StandInWorker} */ (/** @type {unknown} */ (worker.worker));
  assert.equal(String(standIn.address), 'https://example.org/belvrand/worker/worker.js?build=jspi');
  standIn.say({ type: 'loaded' });
  standIn.say({ type: 'read' });
  await worker.loaded;
  /** @type {string[]} */
  const heard = [];
  worker.listen(noting(heard));
  standIn.say({ type: 'dropped' });
  /** @type {(event: {message: string}) => void} */ (standIn.onerror)({ message: 'SyntaxError' });
  assert.deepEqual(heard, ['read', 'dropped', 'failed']);
});

test('not-loaded rejects the worker with the missing file, and the console hears it', async () => {
  const worker = new ConsoleWorker('asyncify');
  const standIn = /** @type {StandInWorker} */ (/** @type {unknown} */ (worker.worker));
  standIn.say({ type: 'not-loaded', file: 'belvrand-asyncify.wasm', missing: true, error: '404' });
  await assert.rejects(worker.loaded, { message: '404', missingFile: 'belvrand-asyncify.wasm' });
  /** @type {string[]} */
  const heard = [];
  worker.listen(noting(heard));
  assert.deepEqual(heard, ['not-loaded']);
});

test('a message of no type the protocol names fails loudly, before or after the console listens', () => {
  const worker = new ConsoleWorker('jspi');
  const standIn = /** @type {StandInWorker} */ (/** @type {unknown} */ (worker.worker));
  for (const data of [{ type: 'exit-now' }, { type: 'toString' }, {}, null]) {
    assert.throws(() => standIn.say(data), /message inconnu/, JSON.stringify(data));
  }
  /** @type {string[]} */
  const heard = [];
  worker.listen(noting(heard));
  assert.throws(() => standIn.say({ type: 'hasOwnProperty' }), /message inconnu/);
  assert.deepEqual(heard, []);
});

test('a first worker whose script does not start is started again once, and a second failure says why', async () => {
  const location = { search: '?build=asyncify' };
  const rules = /** @type {any} */ ({ progress: null });
  const before = StandInWorker.started.length;
  // The first fails, the one started after it loads: the page starts on it.
  const first = new ConsoleWorker('asyncify');
  const loading = loadConsole(location, { worker: first, rules: Promise.resolve(rules) });
  StandInWorker.started.at(-1)?.fail();
  await new Promise((resolve) => setImmediate(resolve));
  const again = /** @type {StandInWorker} */ (StandInWorker.started.at(-1));
  assert.notEqual(again, first.worker, 'a second worker started');
  assert.equal(/** @type {StandInWorker} */ (/** @type {unknown} */ (first.worker)).terminated, true);
  again.say({ type: 'loaded' });
  const loaded = await loading;
  assert.equal(loaded.first.worker, /** @type {unknown} */ (again));
  // Both fail: the start says so, in French, instead of waiting for ever.
  const failing = loadConsole(location, { worker: new ConsoleWorker('asyncify'), rules: Promise.resolve(rules) });
  StandInWorker.started.at(-1)?.fail();
  await new Promise((resolve) => setImmediate(resolve));
  StandInWorker.started.at(-1)?.fail();
  await assert.rejects(failing, (error) => error instanceof Refusal && /n'a pas démarré/.test(error.message));
  assert.equal(StandInWorker.started.length - before, 4, 'each start tried twice, no more');
});
