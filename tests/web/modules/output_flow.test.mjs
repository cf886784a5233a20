// The output's way from the worker to the page: the bytes as a terminal
// shows them, batches with the marks of the lines read, and the flow
// control window.
//
//   node --test tests/web/modules/output_flow.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { asShown, kBatchBytes, OutputFlow } from '../../../web/worker/output_flow.js';

const bytes = (/** @type {string} */ text) => new TextEncoder().encode(text);
const text = (/** @type {Uint8Array} */ array) => new TextDecoder().decode(array);
/** @template T @param {T | null} value @returns {T} */
const present = (value) => {
  assert.notEqual(value, null);
  return /** @type {T} */ (value);
};

test('a line end is shown with a carriage return before it, and nothing else changes', () => {
  /** @type {[string, string, string][]} */
  const rows = [
    ['no line end', 'abc', 'abc'],
    ['one', 'a\nb', 'a\r\nb'],
    ['at both ends, and twice', '\nab\n\n', '\r\nab\r\n\r\n'],
    ['a carriage return already there', 'a\r\n', 'a\r\r\n'],
  ];
  for (const [what, from, to] of rows) assert.equal(text(asShown(bytes(from))), to, what);
  const frame = new Uint8Array(256).map((_, i) => i);
  assert.deepEqual([...asShown(frame)].filter((byte) => byte === 13).length, 2, 'a frame with one 0x0A');
});

test('a batch holds the bytes added and where lines were read among them', () => {
  const flow = new OutputFlow();
  assert.equal(flow.take(), null);
  flow.markRead();
  flow.add(bytes('abc'));
  flow.add(bytes('de'));
  flow.markRead();
  flow.markRead();
  const batch = present(flow.take());
  assert.equal(text(batch.shown), 'abcde');
  assert.deepEqual(batch.reads, [0, 5, 5]);
  // A batch with marks alone still goes: the page draws the line there.
  flow.markRead();
  assert.deepEqual([...present(flow.take()).shown], []);
  assert.equal(flow.take(), null);
});

test('a batch is a copy: the bytes added stay whole when its buffer moves away', () => {
  const flow = new OutputFlow();
  const kept = bytes('frame');
  flow.add(kept);
  const { shown } = present(flow.take());
  structuredClone(shown, { transfer: [shown.buffer] });
  assert.equal(text(kept), 'frame');
});

test('a batch goes early while the page has little left to show, and grows to its size', () => {
  const flow = new OutputFlow();
  flow.acknowledge(0, 16 * kBatchBytes);
  /** @type {number[]} */
  const sizes = [];
  for (let i = 0; i < 256; i += 1) {
    flow.add(new Uint8Array(8 * 1024));
    if (flow.full) sizes.push(present(flow.take()).shown.length / 1024);
  }
  // In KiB: the terminal has the first piece as soon as it is written.
  assert.deepEqual(sizes.slice(0, 6), [32, 32, 64, 128, 256, 256]);
  // Once the page has shown everything, the next batch is small again.
  flow.acknowledge(flow.unshown, 16 * kBatchBytes);
  flow.add(new Uint8Array(32 * 1024));
  assert.equal(flow.full, true);
});

test('the program waits past the window, and goes on once half of it is shown', () => {
  const flow = new OutputFlow();
  flow.add(new Uint8Array(kBatchBytes));
  assert.equal(flow.full, true);
  flow.take();
  assert.equal(flow.tooFarAhead, true, 'the first window is smaller than a batch');
  assert.equal(flow.acknowledge(1000, 4 * kBatchBytes), true);
  flow.add(new Uint8Array(4 * kBatchBytes));
  assert.equal(flow.tooFarAhead, true);
  assert.equal(flow.acknowledge(kBatchBytes, 4 * kBatchBytes), false, 'more than half still unshown');
  assert.equal(flow.acknowledge(2 * kBatchBytes, 4 * kBatchBytes), true);
});
