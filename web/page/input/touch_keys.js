// The row of keys that a phone's keyboard lacks: Tab, the arrows, Ctrl-C,
// Ctrl-D and a sticky Ctrl, shown where the primary pointer is coarse. A tap
// types what the key types at a keyboard, through the terminal's own input,
// and the focus never leaves the terminal, so the on-screen keyboard stays
// open.

import { arrowKey, kEditingKeys, kInterrupt, withControl } from './keys.js';

/** The keys of the row that are not arrows, by their data-key names.
 * @type {Record<string, string>} */
const kKeys = { Tab: kEditingKeys.complete[0], 'Control+c': kInterrupt, 'Control+d': kEditingKeys.deleteOrEnd[0] };
/** The arrows, by their data-key names.
 * @type {Record<string, 'up' | 'down' | 'right' | 'left'>} */
const kArrows = { ArrowUp: 'up', ArrowDown: 'down', ArrowRight: 'right', ArrowLeft: 'left' };

/** What the key named `name` types at `terminal`: the arrows in the cursor
 * key mode that the output last set, as xterm.js sends them. */
export function keyData(/** @type {string} */ name, /** @type {import('@xterm/xterm').Terminal} */ terminal) {
  const direction = kArrows[name];
  if (direction !== undefined) return arrowKey(direction, terminal.modes.applicationCursorKeysMode);
  return kKeys[name];
}

export class TouchKeys {
  /** The row `row` (#keys, its buttons carrying data-key) for `terminal`. */
  constructor(/** @type {HTMLElement} */ row, /** @type {import('@xterm/xterm').Terminal} */ terminal) {
    this.row = row;
    this.terminal = terminal;
    this.control = row.querySelector('[data-key="Control"]');
    this.held = false;
    /** The key of the row that `event` is on, if any. */
    const keyOf = (/** @type {Event} */ event) =>
      event.target instanceof Element ? event.target.closest('button[data-key]') : null;

    // Only where the primary pointer is coarse; hidden, the row is out of
    // the layout and of the accessibility tree.
    const coarse = window.matchMedia('(pointer: coarse)');
    const follow = () => {
      row.hidden = !coarse.matches;
    };
    coarse.addEventListener('change', follow);
    follow();

    // A button that took the focus would close the on-screen keyboard: the
    // press is cancelled, and a cancelled touch brings no click, so a touch
    // acts when it lifts. A click still comes from a mouse, a pen, a
    // keyboard or a screen reader.
    const keep = (/** @type {Event} */ event) => event.preventDefault();
    for (const type of ['pointerdown', 'mousedown', 'touchstart']) {
      row.addEventListener(type, keep, { passive: false });
    }
    // The key is judged where it was when the finger went down: the page
    // may move under a finger (the status line growing during a run), and
    // the key is still the one the finger holds.
    /** @type {{button: Element, box: DOMRect} | null} the key under the finger down */
    let pressed = null;
    row.addEventListener('touchstart', (event) => {
      const button = keyOf(event);
      pressed = event.touches.length === 1 && button ? { button, box: button.getBoundingClientRect() } : null;
    });
    row.addEventListener('touchcancel', () => {
      pressed = null;
    });
    row.addEventListener('touchend', (event) => {
      event.preventDefault();
      const touch = event.changedTouches[0];
      const held = pressed;
      pressed = null;
      // A finger that slid off the key before lifting types nothing.
      if (touch && held && touch.clientX >= held.box.left && touch.clientX < held.box.right &&
          touch.clientY >= held.box.top && touch.clientY < held.box.bottom) {
        this.press(held.button.getAttribute('data-key') ?? '');
      }
    });
    row.addEventListener('click', (event) => {
      const button = keyOf(event);
      if (button) this.press(button.getAttribute('data-key') ?? '');
    });
  }

  /** Acts as the key `name` at a keyboard. */
  press(/** @type {string} */ name) {
    if (document.activeElement !== this.terminal.textarea) this.terminal.focus();
    if (name === 'Control') {
      this.hold(!this.held);
      return;
    }
    this.terminal.input(keyData(name, this.terminal), true);
  }

  hold(/** @type {boolean} */ held) {
    this.held = held;
    this.control?.setAttribute('aria-pressed', String(held));
  }

  /** What the terminal sends for the keys typed: with Ctrl held, the first
   * goes with Ctrl, and Ctrl lets go. */
  typed(/** @type {string} */ data) {
    if (!this.held) return data;
    this.hold(false);
    return withControl(data);
  }
}
