// What the page hands its terminal: in order, a few writes at a time, each
// action once what was queued before it is parsed, and the window that the
// terminal's rate gives the console.
//
//   node --test tests/web/modules/output_queue.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { kPieceBytes, OutputQueue } from '../../../web/page/output_queue.js';

/** A terminal that parses a write only when told: parse() takes the oldest. */
/** @typedef {import('../../../web/page/output_queue.js').Data} Data */

function slowTerminal() {
  /** @type {[Data, () => void][]} */
  const writes = [];
  /** @type {Data[]} */
  const parsed = [];
  return {
    writes,
    parsed,
    write(/** @type {Data} */ data, /** @type {() => void} */ callback) {
      writes.push([data, callback]);
    },
    parse() {
      const [data, callback] = /** @type {[Data, () => void]} */ (writes.shift());
      parsed.push(data);
      callback();
    },
  };
}

test('writes go in order, at most eight in the terminal, actions after what came before', () => {
  const terminal = slowTerminal();
  const queue = new OutputQueue(terminal);
  /** @type {string[]} */
  const seen = [];
  for (let i = 0; i < 10; i += 1) queue.show(`w${i}`, () => seen.push(`shown ${i}`));
  queue.whenShown(() => {
    seen.push(`action with ${terminal.parsed.length} parsed`);
    return 'echo';
  });
  queue.show('after');
  assert.equal(terminal.writes.length, 8);
  while (terminal.writes.length > 0) terminal.parse();
  assert.deepEqual(terminal.parsed, ['w0', 'w1', 'w2', 'w3', 'w4', 'w5', 'w6', 'w7', 'w8', 'w9', 'echo', 'after']);
  assert.deepEqual(seen.slice(-2), ['shown 9', 'action with 10 parsed']);
});

test('output goes to the terminal in pieces that it may keep, whole and in order, shown once after the last', () => {
  const terminal = slowTerminal();
  const queue = new OutputQueue(terminal);
  const bytes = new Uint8Array(12 * kPieceBytes + 7).map((_, i) => i % 251);
  let shown = 0;
  queue.show(bytes, () => { shown += 1; });
  queue.show(new Uint8Array([1, 2, 3]));
  while (terminal.writes.length > 0) {
    terminal.parse();
    assert.equal(shown, terminal.parsed.length >= 13 ? 1 : 0, `shown after ${terminal.parsed.length} pieces`);
    // What the terminal has taken, the queue no longer holds.
    const { items, head } = queue.items;
    const held = items.slice(0, head).filter((item) => item !== undefined);
    assert.deepEqual(held, [], `the queue still holds what it handed the terminal, after ${terminal.parsed.length} pieces`);
  }
  const pieces = /** @type {Uint8Array[]} */ (terminal.parsed);
  assert.deepEqual(pieces.map((piece) => piece.length), [...Array(12).fill(kPieceBytes), 7, 3]);
  assert.ok(pieces.slice(0, 13).every((piece) => piece.buffer === bytes.buffer), 'a piece copied the bytes');
  assert.deepEqual(Buffer.concat(pieces.slice(0, 13)), Buffer.from(bytes));
});

test('a hold keeps every write from the terminal until it is let go', () => {
  const terminal = slowTerminal();
  const queue = new OutputQueue(terminal);
  const release = queue.hold();
  queue.show('a');
  queue.whenShown(() => 'b');
  assert.equal(terminal.writes.length, 0);
  release();
  terminal.parse();
  terminal.parse();
  assert.deepEqual(terminal.parsed, ['a', 'b']);
});

test('thousands of actions one after the other, each drawn in turn', () => {
  /** @type {Data[]} */
  const parsed = [];
  const terminal = {
    write(/** @type {Data} */ data, /** @type {() => void} */ callback) {
      parsed.push(data);
      callback();
    },
  };
  const queue = new OutputQueue(terminal);
  for (let i = 0; i < 20000; i += 1) {
    queue.show(`answer ${i}`);
    queue.whenShown(() => `echo ${i}`);
  }
  assert.equal(parsed.length, 40000);
  assert.deepEqual(parsed.slice(-2), ['answer 19999', 'echo 19999']);
  assert.equal(queue.items.length, 0, 'the queue keeps what it has written');
});

test('the console may be ahead by 25 ms at the rate the terminal parses, within bounds', () => {
  /** @type {[string, number, number][]} */
  const rows = [
    // [what it pins, bytes a millisecond, window]
    ['a slow terminal: the least', 1000, 256 * 1024],
    ['40 MB/s: a millisecond rate times 25', 40_000, 1_000_000],
    ['a fast terminal: the most', 1_000_000, 4 * 1024 * 1024],
  ];
  for (const [what, rate, window] of rows) {
    let now = 0;
    const terminal = slowTerminal();
    const queue = new OutputQueue(terminal, () => now);
    // 200 ms of parsing at the rate, 10 ms of output a write.
    for (let i = 0; i < 20; i += 1) {
      queue.show(new Uint8Array(rate * 10));
      while (terminal.writes.length > 0) {
        now += terminal.writes[0][0].length / rate;
        terminal.parse();
      }
    }
    assert.equal(queue.ahead(), window, what);
  }
});

test('the window follows a run\'s rate within a few slices, whatever short answers cost before it', () => {
  let now = 0;
  const terminal = slowTerminal();
  const queue = new OutputQueue(terminal, () => now);
  /** Shows `count` writes of `size` bytes, each parsed in `ms`. */
  const parse = (/** @type {number} */ count, /** @type {number} */ size, /** @type {number} */ ms) => {
    for (let i = 0; i < count; i += 1) {
      queue.show(new Uint8Array(size));
      now += ms;
      terminal.parse();
    }
  };
  // A banner and answers: 200 ms of short lines, 100 bytes a millisecond.
  parse(2000, 10, 0.1);
  // A run whose terminal parses 60 MB/s, then 80 MB/s once its code is
  // compiled: the 40 ms that follow the first 20 are enough.
  const near = (/** @type {number} */ rate) => Math.abs(queue.ahead() - rate * 25) < rate * 25 / 1000;
  parse(40, 32 * 1024, 32 * 1024 / 60_000);
  assert.ok(near(60_000), `${queue.ahead()} bytes ahead`);
  parse(100, 32 * 1024, 32 * 1024 / 80_000);
  assert.ok(near(80_000), `${queue.ahead()} bytes ahead`);
});
