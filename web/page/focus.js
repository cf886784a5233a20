// Where the focus goes between the terminal and the page's controls. The
// terminal takes Tab for its completion, so a keyboard leaves it as it
// leaves a code editor: Escape, then Tab to the next control or Shift-Tab to
// the one before. A control clicked with a pointer gives the terminal the
// focus back, so that what is typed next goes to the console; one worked
// from the keyboard keeps the focus, for the next key.

/** What the terminal's key handler is given of a key event. */
/** @typedef {Pick<KeyboardEvent, 'type' | 'key' | 'keyCode' | 'ctrlKey' | 'altKey' | 'metaKey' | 'isComposing'>} KeyEventLike */

/** The key code of Tab, which xterm.js reads too: WebKitGTK names Shift-Tab's
 * key "Unidentified" (GTK's ISO_Left_Tab), with Tab's code. */
const kTabKeyCode = 9;

/** The keys that only modify another: pressed between Escape and Tab, they
 * keep Escape's effect (Shift for Shift-Tab). */
const kModifierKeys = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock']);

export class TabExit {
  constructor() {
    /** Escape was the last key: a Tab now leaves the terminal. */
    this.armed = false;
  }

  /** Whether the terminal takes the key `event`; false for the Tab or
   * Shift-Tab after Escape, which the browser then takes and moves the
   * focus by. Escape itself still goes to the terminal, which does nothing
   * with it. */
  takes(/** @type {KeyEventLike} */ event) {
    if (event.type !== 'keydown' || event.isComposing || kModifierKeys.has(event.key)) return true;
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    const tab = event.key === 'Tab' || (event.key === 'Unidentified' && event.keyCode === kTabKeyCode);
    const leaves = this.armed && plain && tab;
    this.armed = plain && event.key === 'Escape';
    return !leaves;
  }

  /** The terminal has lost the focus: a Tab once back completes. */
  left() {
    this.armed = false;
  }
}

/**
 * Gives `focus` the focus back after each click on one of `controls` made
 * with a pointer (a mouse, a pen, a finger), once the control has acted. A
 * click that a key makes (the space bar on a checkbox, Enter on the help's
 * summary) keeps the focus on the control. The last input of `root` tells
 * them apart: a key makes its click with no pointer down before it.
 * @param {{root: Document, controls: HTMLElement[], focus: () => void}} parts
 */
export function giveFocusBackAfterClicks({ root, controls, focus }) {
  let byPointer = false;
  root.addEventListener('pointerdown', () => {
    byPointer = true;
  }, true);
  root.addEventListener('keydown', () => {
    byPointer = false;
  }, true);
  for (const control of controls) {
    control.addEventListener('click', () => {
      if (byPointer) focus();
    });
  }
}
