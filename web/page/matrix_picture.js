// The picture of the matrix frames beside the terminal, which cannot draw
// raw bytes: a 16 x 16 canvas, one pixel a byte of the last frame the
// terminal was handed, byte 16 * y + x at (x, y) in green, drawn at most once
// an animation frame. The header's checkbox shows or hides it, and the page
// remembers the choice.

import { store, stored } from './storage.js';

/** Where the page keeps the choice: "shown" or "hidden". */
const kStorageKey = 'belvrand.matrix-picture';
/** A phone's screen, where the picture is hidden until asked for: a narrow
 * window or a touch screen. */
const kPhoneQuery = '(max-width: 719px), (pointer: coarse)';

export class MatrixPicture {
  /** `canvas` is 16 x 16; `toggle` is the checkbox that shows it. */
  constructor(/** @type {HTMLCanvasElement} */ canvas, /** @type {HTMLInputElement} */ toggle) {
    this.canvas = canvas;
    const context = canvas.getContext('2d');
    if (context === null) throw new Error("le navigateur ne dessine pas l'image de la matrice");
    this.context = context;
    this.pixels = context.createImageData(16, 16);
    /** @type {Uint8Array | null} the last frame taken, 256 bytes */
    this.frame = null;
    this.drawn = true;   // whether the canvas shows it
    const choice = stored(kStorageKey);
    const shown = choice === null ? !matchMedia(kPhoneQuery).matches : choice === 'shown';
    toggle.checked = shown;
    canvas.hidden = !shown;
    toggle.addEventListener('change', () => {
      canvas.hidden = !toggle.checked;
      store(kStorageKey, toggle.checked ? 'shown' : 'hidden');
    });
  }

  /** The terminal has been handed `frame`, a frame's 256 bytes. */
  take(/** @type {Uint8Array} */ frame) {
    this.frame = frame;
    if (!this.drawn) return;
    this.drawn = false;
    requestAnimationFrame(() => this.draw());
  }

  /** A copy of the last frame taken, or null before any. */
  lastFrame() {
    return this.frame === null ? null : this.frame.slice();
  }

  draw() {
    const { data } = this.pixels;
    const frame = /** @type {Uint8Array} */ (this.frame);
    for (let i = 0; i < 256; i += 1) {
      data[4 * i] = 0;
      data[4 * i + 1] = frame[i];
      data[4 * i + 2] = 0;
      data[4 * i + 3] = 255;
    }
    this.context.putImageData(this.pixels, 0, 0);
    this.drawn = true;
  }
}
