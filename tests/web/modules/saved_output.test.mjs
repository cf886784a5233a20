// The output kept for the save button: every byte, in order, up to its
// limit and not one past it.
//
//   node --test tests/web/modules/saved_output.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { SavedOutput } from '../../../web/worker/saved_output.js';

const run = (/** @type {number} */ count, /** @type {number} */ start) => new Uint8Array(count).map((_, i) => (start + i) % 251);

test('the bytes kept are those written, across blobs, up to the limit', async () => {
  /** @type {[string, number, number, number[], number | null][]} */
  const rows = [
    // [what it pins, limit, part size, writes' sizes, reported cut at write]
    ['under the limit, in many parts', 100, 8, [5, 20, 0, 7], null],
    ['a write that reaches the limit exactly: the next is cut', 32, 8, [10, 22, 5], 2],
    ['a write across the limit', 32, 8, [30, 5, 9], 1],
  ];
  for (const [what, limit, partBytes, sizes, cutAt] of rows) {
    const saved = new SavedOutput(limit, partBytes);
    /** @type {number[]} */
    const written = [];
    /** @type {number | null} */
    let cutReported = null;
    sizes.forEach((size, i) => {
      const bytes = run(size, written.length);
      written.push(...bytes);
      if (saved.add(bytes) && cutReported === null) cutReported = i;
    });
    const kept = written.slice(0, limit);
    assert.deepEqual([...new Uint8Array(await saved.blob().arrayBuffer())], kept, what);
    assert.equal(saved.size, kept.length, what);
    assert.equal(cutReported, cutAt, `${what}: the cut reported`);
    assert.equal(saved.cut, cutAt !== null, what);
  }
});

test('the blob is whole however often it is asked for', async () => {
  const saved = new SavedOutput(1000, 4);
  saved.add(run(6, 0));
  assert.equal((await saved.blob().arrayBuffer()).byteLength, 6);
  saved.add(run(3, 6));
  assert.deepEqual([...new Uint8Array(await saved.blob().arrayBuffer())], [...run(9, 0)]);
});
