// The terminal's hidden text field, which xterm.js reads typed text from:
// kept empty between keys, so that what goes to the line editor is only what
// the key or the input event brings.
//
// xterm.js cancels most keys, but it leaves in the field the characters
// that it takes from a keypress (capitals, the space), and it reads what an
// input method commits from the field's value, from where it saw the
// composition start. An input method that commits without a composition
// (WebKitGTK gives a compositionend with no compositionstart, as its driver
// does for an emoji) makes it read the whole field: `>>Ab cd` then 😀 would
// type "A 😀". Such a commit is typed here from the event's own data, and
// the field is emptied before each key that xterm.js reads whole.

/** The key code that browsers give a key that an input method takes. */
const kInputMethodKey = 229;

export class TextField {
  /**
   * `field` is the terminal's text field, inside `container` (the
   * terminal's element), whose capture listeners run before the field's
   * own; `type` types text as keys typed at the terminal.
   * @param {{field: HTMLTextAreaElement, container: HTMLElement, type: (text: string) => void}} parts
   */
  constructor({ field, container, type }) {
    this.field = field;
    this.type = type;
    /** Whether a composition has begun and not yet ended. */
    this.composing = false;
    /** How many reads of the field xterm.js has put off to a later task:
     * until they are done, the field keeps its text. */
    this.readsAhead = 0;
    container.addEventListener('keydown', (event) => this.keyDown(event), true);
    container.addEventListener('compositionstart', () => {
      this.composing = true;
    }, true);
    container.addEventListener('compositionend', (event) => this.compositionEnd(event), true);
  }

  keyDown(/** @type {KeyboardEvent} */ event) {
    if (event.target !== this.field || this.composing) return;
    // A key that an input method takes: xterm.js reads the field once the
    // key is done, in a later task.
    if (event.keyCode === kInputMethodKey) {
      this.putOff();
      return;
    }
    if (this.readsAhead === 0) this.field.value = '';
  }

  compositionEnd(/** @type {CompositionEvent} */ event) {
    if (event.target !== this.field) return;
    if (this.composing) {
      // xterm.js reads the composition from the field in a later task.
      this.composing = false;
      this.putOff();
      return;
    }
    // A commit without a composition: its text is the event's.
    event.stopPropagation();
    this.field.value = '';
    if (event.data !== '') this.type(event.data);
  }

  /** Keeps the field's text until the tasks that xterm.js has queued to
   * read it are done: two tasks later, as its own timers come first. */
  putOff() {
    this.readsAhead += 1;
    setTimeout(() => setTimeout(() => {
      this.readsAhead -= 1;
    }));
  }
}
