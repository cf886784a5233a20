// The words of a run's progress on the page's status line, under node.
//
//   node --test tests/web/status_line.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { progressText } from '../../web/status_line.js';

const text = (frames, total, share, rate, left) =>
  `Animation : ${frames} / ${total} images (${share} %), ${rate} Mo/s, reste ${left}. Ctrl-C pour interrompre.`;

// 10,000 frames a second are 2.56 MB/s: a run of 10,000 + 10,000 * s frames
// has s seconds left after its first second.
const after = (seconds) => 10_000 + 10_000 * seconds;

// Each case: frames shown, the run's total, milliseconds since it began, and
// what the status line says.
const kCases = [
  {
    name: 'a long run, at 315.9 MB/s',
    frames: 1234567,
    total: 2147483647,
    elapsed: (1234567 * 256) / 315.9e3,
    says: text(1234567, 2147483647, 0, 315, '29 min'),
  },
  { name: 'no frame shown yet', frames: 0, total: 500, elapsed: 800, says: text(0, 500, 0, 0, '?') },
  { name: 'no time gone', frames: 10, total: 500, elapsed: 0, says: text(10, 500, 2, 0, '?') },
  { name: 'a run of no frame', frames: 0, total: 0, elapsed: 800, says: text(0, 0, 0, 0, '?') },
  { name: 'the last frame shown', frames: 20_000, total: 20_000, elapsed: 2000, says: text(20000, 20000, 100, 2, '0 s') },
  { name: 'the share rounded down', frames: 10_000, total: 15_000, elapsed: 1000, says: text(10000, 15000, 66, 2, '1 s') },
  { name: 'a second rounded up', frames: 10_000, total: after(12.25), elapsed: 1000, says: text(10000, after(12.25), 7, 2, '13 s') },
  { name: 'just under a minute', frames: 10_000, total: after(59.5), elapsed: 1000, says: text(10000, after(59.5), 1, 2, '1 min') },
  { name: 'minutes rounded up', frames: 10_000, total: after(61), elapsed: 1000, says: text(10000, after(61), 1, 2, '2 min') },
  { name: 'just under an hour', frames: 10_000, total: after(3599.5), elapsed: 1000, says: text(10000, after(3599.5), 0, 2, '1 h 0 min') },
  { name: 'hours and minutes', frames: 10_000, total: after(7441), elapsed: 1000, says: text(10000, after(7441), 0, 2, '2 h 5 min') },
  { name: 'a rate under 1 MB/s', frames: 1000, total: 3000, elapsed: 1000, says: text(1000, 3000, 33, 0, '2 s') },
];

test('the progress says frames, share, rate and time left as the native line does', () => {
  for (const { name, frames, total, elapsed, says } of kCases) {
    assert.equal(progressText(frames, total, elapsed), says, name);
  }
});
