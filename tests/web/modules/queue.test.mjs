// The page's first-in first-out queue, against an array used as one, over
// runs of pushes and shifts long enough to let go of what it has read.
//
//   node --test tests/web/modules/queue.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { Queue } from '../../../web/common/queue.js';

test('the queue gives its items in the order they came, as an array shifted would', () => {
  /** @type {[string, number, number, number][]} */
  const rows = [
    // [what the row pins, rounds, pushes a round, shifts a round]
    ['empty, then one item', 1, 1, 2],
    ['read as it is filled', 50, 1, 1],
    ['read well behind, past the point where it lets go of what it read', 30, 200, 150],
    ['filled, then read to the end in one go', 1, 5000, 6000],
    ['read in bursts, emptied between', 20, 300, 300],
  ];
  for (const [what, rounds, pushes, shifts] of rows) {
    /** @type {Queue<number>} */
    const queue = new Queue();
    /** @type {number[]} */
    const model = [];
    let next = 0;
    for (let round = 0; round < rounds; round += 1) {
      for (let i = 0; i < pushes; i += 1) {
        queue.push(next);
        model.push(next);
        next += 1;
      }
      for (let i = 0; i < shifts; i += 1) {
        assert.equal(queue.peek(), model[0], `${what}: the item next`);
        assert.equal(queue.shift(), model.shift(), `${what}: round ${round}, shift ${i}`);
      }
      assert.equal(queue.length, model.length, `${what}: the length`);
      // What it has given, it holds no more.
      assert.ok(queue.items.slice(0, queue.head).every((item) => item === undefined), `${what}: an item taken kept`);
    }
    assert.deepEqual(queue.values(), model, `${what}: what waits`);
    queue.clear();
    assert.deepEqual([queue.length, queue.shift(), queue.peek(), queue.values()], [0, undefined, undefined, []], what);
  }
});
