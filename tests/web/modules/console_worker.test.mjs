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
  constructor(/** @type {string | URL} */ address) {
    this.address = address;
    /** @type {((event: {data: unknown}) => void) | null} */
    this.onmessage = null;
    /** @type {((event: {message: string}) => void) | null} */
    this.onerror = null;
  }

  say(/** @type {unknown} */ data) {
    /** @type {(event: {data: unknown}) => void} */ (this.onmessage)({ data });
  }
}
// A window without Trusted Types: the page's policy then checks the address alone.
Object.assign(globalThis, { Worker: StandInWorker, window: {}, document: { baseURI: 'https://example.org/belvrand/' } });
const { ConsoleWorker } = await import('../../../web/page/console_worker.js');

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
