// The terminal's size kept from one visit to the next: given back only for
// a window of the size it was kept for, and never from a stored value that
// the page did not write.
//
//   node --test tests/web/modules/kept_size.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { sizeFor, sizeText } from '../../../web/page/kept_size.js';

const kWindow = '390x844@3';

test('a size kept comes back for a window of the same size, and for no other', () => {
  for (const size of [{ cols: 43, rows: 31 }, { cols: 1, rows: 1 }, { cols: 1000, rows: 1000 }]) {
    const text = sizeText(size, kWindow);
    assert.deepEqual(sizeFor(text, kWindow), size);
    for (const other of ['390x844@2', '844x390@3', '390x84@3', '']) assert.equal(sizeFor(text, other), null, other);
  }
});

test('a stored value that is not a size the page keeps gives none', () => {
  for (const text of [
    null, '', kWindow, `${kWindow} 80`, `${kWindow} 80 24 1`, `${kWindow}  80 24`, `${kWindow} x 24`,
    `${kWindow} 80 `, `${kWindow} 0 24`, `${kWindow} -80 24`, `${kWindow} 80.5 24`, `${kWindow} 1001 24`,
    `${kWindow} 80 1e9`, `${kWindow} NaN 24`, `${kWindow} Infinity 24`,
    // Numbers that Number() reads, but that the page never writes.
    `${kWindow} 0x10 24`, `${kWindow} 1e1 24`, `${kWindow} 80 0b11`, `${kWindow} 080 24`, `${kWindow} +80 24`,
    `${kWindow} 80.0 24`, `${kWindow} 80 24.`,
  ]) {
    assert.equal(sizeFor(text, kWindow), null, JSON.stringify(text));
  }
});
