// A matrix run's frames followed in its writes, whatever their sizes: the
// count of whole frames and the last whole one.
//
//   node --test tests/web/modules/frame_follower.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { FrameFollower, kFrameBytes } from '../../../web/worker/frame_follower.js';

/** Frame f: its byte i is (f * 7 + i) % 256. */
function frames(/** @type {number} */ count) {
  const bytes = new Uint8Array(count * kFrameBytes);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = (Math.floor(i / kFrameBytes) * 7 + (i % kFrameBytes)) % 256;
  return bytes;
}

test('the last whole frame and the count, for writes of any size', () => {
  const all = frames(5);
  for (const size of [1, 100, 255, 256, 257, 700, 5 * 256]) {
    const follower = new FrameFollower();
    follower.begin();
    let last = null;
    for (let at = 0; at < all.length; at += size) {
      follower.add(all.subarray(at, at + size));
      const end = Math.min(at + size, all.length);
      const taken = follower.takeLast();
      const whole = Math.floor(end / kFrameBytes);
      if (whole > Math.floor(at / kFrameBytes)) {
        assert.deepEqual(taken, all.slice((whole - 1) * kFrameBytes, whole * kFrameBytes), `writes of ${size}`);
        last = taken;
      } else {
        assert.equal(taken, null, `writes of ${size}: a frame taken twice`);
      }
      assert.equal(follower.whole, whole, `writes of ${size}`);
    }
    assert.deepEqual(last, all.slice(4 * kFrameBytes), `writes of ${size}: the last frame`);
  }
});

test('a new run starts its count again', () => {
  const follower = new FrameFollower();
  follower.begin();
  follower.add(frames(2).subarray(0, 300));
  follower.end();
  assert.equal(follower.following, false);
  follower.begin();
  assert.deepEqual([follower.whole, follower.takeLast()], [0, null]);
  follower.add(frames(1));
  assert.deepEqual(follower.takeLast(), frames(1));
});
