// The program's standard streams in the worker, over a clock and a worker's
// turn that the test moves: writes batched until the program waits, a
// program suspended while the terminal is too far behind and resumed by the
// page's acknowledgement, reads of lines typed ahead with their marks, the
// page told when the program waits, and a program that computes long
// yielding to the worker's messages, never to resume once it has ended.
//
//   node --test tests/web/modules/program_streams.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { FrameFollower } from '../../../web/worker/frame_follower.js';
import { OutputFlow } from '../../../web/worker/output_flow.js';
import { kYieldInterval, ProgramStreams } from '../../../web/worker/program_streams.js';
import { SavedOutput } from '../../../web/worker/saved_output.js';
import { TypedLines } from '../../../web/worker/typed_lines.js';
import { ERRNO_SUCCESS } from '../../../web/worker/wasi_host.js';

const bytes = (/** @type {string} */ data) => new TextEncoder().encode(data);
const text = (/** @type {Uint8Array} */ data) => new TextDecoder().decode(data);

/** Whether `promise` has settled once the microtasks queued have run. */
async function settled(/** @type {Promise<unknown>} */ promise) {
  let done = false;
  promise.then(() => { done = true; }, () => { done = true; });
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
  return done;
}

/** The streams of a program, and what they posted to the page, each
 * message as [type, what it holds]; `clock.now` is the time, and each of
 * the worker's turns waits in `turns` until the test lets it come. */
function worker() {
  /** @type {[string, unknown][]} */
  const posted = [];
  const input = new TypedLines();
  const flow = new OutputFlow();
  const saved = new SavedOutput(1024);
  const frames = new FrameFollower();
  const clock = { now: 0 };
  /** @type {(() => void)[]} */
  const turns = [];
  const program = new ProgramStreams({
    post: (message) => {
      if (message.type === 'out') posted.push(['out', [text(message.shown), message.reads]]);
      else if (message.type === 'err') posted.push(['err', text(message.shown)]);
      else if (message.type === 'read') posted.push(['read', message.begun]);
      else if (message.type === 'cut') posted.push(['cut', message.limit]);
      else posted.push([message.type, null]);
    },
    input, flow, saved, frames,
    now: () => clock.now,
    later: () => new Promise((resolve) => turns.push(() => resolve(undefined))),
  });
  return { program, posted, input, flow, clock, turns };
}

test('writes wait in a batch until the program waits for a line, and go with the marks of the lines it took', async () => {
  const { program, posted, input } = worker();
  assert.equal(program.write(1, bytes('banner\n')), ERRNO_SUCCESS);
  assert.deepEqual(posted, []);
  // Two lines typed ahead: read at once, no message, each marked where its
  // answer begins.
  input.add(bytes('a\nb\n'));
  assert.equal(text(/** @type {Uint8Array} */ (program.read(64))), 'a\n');
  program.write(1, bytes('A\n'));
  assert.equal(text(/** @type {Uint8Array} */ (program.read(64))), 'b\n');
  program.write(2, bytes('oops\n'));
  // Standard error goes at once, after what was written before it.
  assert.deepEqual(posted, [['out', ['banner\r\nA\r\n', [8, 11]]], ['err', 'oops\r\n']]);
  const waiting = program.read(64);
  assert.deepEqual(posted.slice(2), [['read', 2]]);
  assert.ok(!(await settled(/** @type {Promise<Uint8Array>} */ (waiting))));
  input.add(bytes('c\n'));
  program.lineCame();
  assert.equal(text(await waiting), 'c\n');
});

test('a write far ahead of the terminal suspends the program until the page has shown enough', async () => {
  const { program, posted, flow } = worker();
  const chunk = new Uint8Array(flow.window / 4).fill(65);
  /** @type {(number | Promise<number>)[]} */
  const results = [];
  for (let i = 0; i < 5; i += 1) results.push(program.write(1, chunk));
  assert.deepEqual(results.slice(0, 4), [ERRNO_SUCCESS, ERRNO_SUCCESS, ERRNO_SUCCESS, ERRNO_SUCCESS]);
  const suspended = /** @type {Promise<number>} */ (results[4]);
  assert.ok(suspended instanceof Promise);
  const sent = posted.filter(([type]) => type === 'out')
    .map(([, batch]) => /** @type {[string, number[]]} */ (batch)[0].length);
  assert.equal(sent.reduce((sum, size) => sum + size, 0), 5 * chunk.length, 'everything written goes before the program waits');
  // Less than half of the window shown: still waiting.
  program.acknowledged(chunk.length, flow.window);
  assert.ok(!(await settled(suspended)));
  program.acknowledged(2 * chunk.length, flow.window);
  assert.equal(await suspended, ERRNO_SUCCESS);
});

test('a program that computes long yields to the worker\'s messages, and stays where it is once ended', async () => {
  const { program, posted, input, clock, turns } = worker();
  program.started();
  clock.now = kYieldInterval;
  assert.equal(program.write(1, bytes('x')), ERRNO_SUCCESS, 'not yet due');
  clock.now = kYieldInterval + 1;
  const yielded = program.write(1, bytes('y'));
  assert.ok(yielded instanceof Promise);
  assert.deepEqual(posted, [['out', ['xy', []]]], 'what it wrote goes before it yields');
  /** @type {() => void} */ (turns.shift())();
  assert.equal(await yielded, ERRNO_SUCCESS);
  // Lines typed ahead yield too, then are read.
  input.add(bytes('z\n'));
  clock.now += kYieldInterval + 1;
  const read = program.read(64);
  assert.ok(read instanceof Promise);
  /** @type {() => void} */ (turns.shift())();
  assert.equal(text(await read), 'z\n');
  // Ended while it yields (a second Ctrl-C): it never resumes.
  clock.now += kYieldInterval + 1;
  const last = program.write(1, bytes('w'));
  program.end();
  /** @type {() => void} */ (turns.shift())();
  assert.ok(!(await settled(/** @type {Promise<number>} */ (last))));
});

test('the output kept for the save button says once where it is cut', () => {
  const { program, posted } = worker();
  program.write(1, new Uint8Array(1000));
  program.write(1, new Uint8Array(1000));
  program.write(1, new Uint8Array(1000));
  assert.deepEqual(posted.filter(([type]) => type === 'cut'), [['cut', 1024]]);
});
