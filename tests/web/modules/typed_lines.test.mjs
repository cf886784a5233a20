// Standard input in the console's worker: one line a read, where the marks
// of the lines read fall, the end of input after the lines, and what an
// interrupt drops.
//
//   node --test tests/web/modules/typed_lines.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { TypedLines } from '../../../web/worker/typed_lines.js';

const bytes = (/** @type {string} */ text) => new TextEncoder().encode(text);
const text = (/** @type {Uint8Array} */ array) => new TextDecoder().decode(array);

/** The reads of `room` bytes until a read would wait: [text, begins]. */
function readAll(/** @type {TypedLines} */ input, /** @type {number} */ room) {
  /** @type {[string, boolean][]} */
  const reads = [];
  while (!input.wouldWait) {
    const { bytes: got, begins } = input.read(room);
    reads.push([text(got), begins]);
    if (got.length === 0) break; // the end of input
  }
  return reads;
}

test('each read takes one line at most, and marks where a line begins', () => {
  /** @type {[string, string, number, [string, boolean][]][]} */
  const rows = [
    // [what it pins, lines given, read size, reads]
    ['lines given together are read apart', 'ab\ncd\n', 100, [['ab\n', true], ['cd\n', true]]],
    ['a line longer than a read', 'abcdef\ng\n', 4, [['abcd', true], ['ef\n', false], ['g\n', true]]],
    ['an empty line', '\nx\n', 8, [['\n', true], ['x\n', true]]],
  ];
  for (const [what, lines, room, reads] of rows) {
    const input = new TypedLines();
    assert.equal(input.wouldWait, true, what);
    input.add(bytes(lines));
    assert.deepEqual(readAll(input, room), reads, what);
    assert.equal(input.wouldWait, true, what);
  }
});

test('the end of input comes after the lines given before it, and stays', () => {
  const input = new TypedLines();
  input.add(bytes('a\n'));
  input.end();
  assert.deepEqual(readAll(input, 10), [['a\n', true], ['', true]]);
  // Read again, the end is still there, no longer marked.
  assert.deepEqual(readAll(input, 10), [['', false]]);
  assert.equal(input.begun, 2, 'the line and the end begun, once each');
});

test('an interrupt drops the lines not begun and the end, not the rest of the line being read', () => {
  const input = new TypedLines();
  input.add(bytes('abcdef\nbonjour\n'));
  input.add(bytes('x\n'));
  input.end();
  assert.deepEqual(text(input.read(3).bytes), 'abc');
  assert.equal(input.drop(), 2);
  assert.deepEqual(readAll(input, 10), [['def\n', false]]);
  assert.equal(input.wouldWait, true);
  input.add(bytes('y\n'));
  assert.deepEqual(readAll(input, 10), [['y\n', true]]);
  // As many as the marks: the lines dropped were never begun.
  assert.equal(input.begun, 2);
});

test('a thousand lines queued are read in order, and the queue lets go of them', () => {
  const input = new TypedLines();
  const lines = Array.from({ length: 5000 }, (_, i) => `>>w${i}\n`);
  input.add(bytes(lines.join('')));
  const read = readAll(input, 1024);
  assert.deepEqual(read.map(([line]) => line), lines);
  assert.ok(read.every(([, begins]) => begins));
  assert.ok(input.lines.length < 5000, 'every line read is still held');
});

test('bytes that do not end a line are refused', () => {
  assert.throws(() => new TypedLines().add(bytes('a\nb')));
});
