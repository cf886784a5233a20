// The terminal's size as it was last fitted in a window of the same size,
// kept in the browser: the next visit makes its terminal at that size, and
// fitting it to the page changes nothing, where a terminal made at 80 × 24
// would be resized, every row of it drawn again, before its first frame.

import { store, stored } from './storage.js';

const kSizeKey = 'belvrand.terminal-size';
/** More columns or rows than any screen gives: a kept size past this is
 * not one that this page kept. */
const kMostCells = 1000;

/** @typedef {{cols: number, rows: number}} Size */

/** A count of cells as sizeText() writes it: decimal digits, no leading
 * zero, no sign, exponent or other base. */
const kCount = /^[1-9][0-9]*$/;

/** The size kept in `text` for a window of size `windowSize`, or null. */
export function sizeFor(/** @type {string | null} */ text, /** @type {string} */ windowSize) {
  const [kept, ...cells] = text?.split(' ') ?? [];
  if (kept !== windowSize || cells.length !== 2 || !cells.every((cell) => kCount.test(cell))) return null;
  const [cols, rows] = cells.map(Number);
  const fits = (/** @type {number} */ count) => count <= kMostCells;
  return fits(cols) && fits(rows) ? { cols, rows } : null;
}

/** What keeps `size` for a window of size `windowSize`. */
export function sizeText(/** @type {Size} */ { cols, rows }, /** @type {string} */ windowSize) {
  return `${windowSize} ${cols} ${rows}`;
}

/** This window's size, which the terminal's room follows: its width and
 * height in CSS pixels, and its device pixels to one CSS pixel. */
function windowSize() {
  return `${window.innerWidth}x${window.innerHeight}@${window.devicePixelRatio}`;
}

/** The terminal's size last fitted in a window of this size, or none. */
export function keptSize() {
  return sizeFor(stored(kSizeKey), windowSize()) ?? {};
}

/** Keeps `size`, the terminal's once fitted, for windows of this size. */
export function keepSize(/** @type {Size} */ size) {
  store(kSizeKey, sizeText(size, windowSize()));
}
