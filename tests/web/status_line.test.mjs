// The words of a run's progress on the page's status line, under node.
//
//   node --test tests/web/status_line.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { progressText } from '../../web/status_line.js';

const text = (frames, total, share, rate, left) =>
  `Animation : ${frames} / ${total} images (${share} %), ${rate} Mo/s, reste ${left}. Ctrl-C pour interrompre.`;

// Each case: frames shown, the run's total, seconds since it began, and what
// the status line says. The rows of the native progress line's test
// (tests/progress_text_test.cpp), so that both say the same words.
const kCases = [
  {
    name: 'a long run early on: 315.9 MB/s, 1739.2 s left',
    frames: 1234567,
    total: 2147483647,
    seconds: 1.0004,
    says: text(1234567, 2147483647, 0, 315, '29 min'),
  },
  { name: 'no frame yet', frames: 0, total: 100, seconds: 0.6, says: text(0, 100, 0, 0, '?') },
  { name: 'no frame to write', frames: 0, total: 0, seconds: 0.6, says: text(0, 0, 0, 0, '?') },
  { name: 'no time measured', frames: 5, total: 10, seconds: 0, says: text(5, 10, 50, 0, '?') },
  { name: 'the share rounded down', frames: 2, total: 3, seconds: 0.5, says: text(2, 3, 66, 0, '1 s') },
  {
    name: 'under 1 MB/s, the time left still known',
    frames: 1024,
    total: 3072,
    seconds: 1,
    says: text(1024, 3072, 33, 0, '2 s'),
  },
  {
    name: 'the rate rounded down',
    frames: 1000000,
    total: 2000000,
    seconds: 0.5,
    says: text(1000000, 2000000, 50, 512, '1 s'),
  },
  { name: '0.999 s left', frames: 1000, total: 1999, seconds: 1, says: text(1000, 1999, 50, 0, '1 s') },
  { name: '59 s left', frames: 1, total: 60, seconds: 1, says: text(1, 60, 1, 0, '59 s') },
  { name: '60 s left', frames: 1, total: 61, seconds: 1, says: text(1, 61, 1, 0, '1 min') },
  { name: '61 s left: minutes rounded up', frames: 1, total: 62, seconds: 1, says: text(1, 62, 1, 0, '2 min') },
  { name: '3599 s left: an hour once rounded up', frames: 1, total: 3600, seconds: 1, says: text(1, 3600, 0, 0, '1 h 0 min') },
  { name: '7441 s left: 124.02 min', frames: 1, total: 7442, seconds: 1, says: text(1, 7442, 0, 0, '2 h 5 min') },
  {
    name: 'days left',
    frames: 1,
    total: 2147483647,
    seconds: 1,
    says: text(1, 2147483647, 0, 0, '596523 h 15 min'),
  },
  { name: 'all written', frames: 4096, total: 4096, seconds: 2, says: text(4096, 4096, 100, 0, '0 s') },
];

test('the progress says frames, share, rate and time left as the native line does', () => {
  for (const { name, frames, total, seconds, says } of kCases) {
    assert.equal(progressText(frames, total, 1000 * seconds), says, name);
  }
});
