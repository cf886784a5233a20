// The keys of a terminal as the page gets them: what each key sends, and what
// the terminal hands over split into keys. The line editor's bindings, the
// keys after which the screen reader reads the line, and the row of keys of
// a touch screen all name their keys here.

export const ESC = '\x1b';

/** Ctrl-C, which drops the line or interrupts the console. */
export const kInterrupt = '\x03';

/** Each editing action of the line editor, with every key that asks for it:
 * the sequences of xterm.js and the VT100 in both cursor key modes, and the
 * control keys of Emacs-like line editors. */
export const kEditingKeys = {
  accept: ['\r', '\n'],
  discard: [kInterrupt],
  deleteOrEnd: ['\x04'],
  complete: ['\t'],
  backspace: ['\x7f', '\x08'],
  delete: [`${ESC}[3~`],
  left: [`${ESC}[D`, `${ESC}OD`, '\x02'],
  right: [`${ESC}[C`, `${ESC}OC`, '\x06'],
  home: [`${ESC}[H`, `${ESC}OH`, `${ESC}[1~`, `${ESC}[7~`, '\x01'],
  end: [`${ESC}[F`, `${ESC}OF`, `${ESC}[4~`, `${ESC}[8~`, '\x05'],
  up: [`${ESC}[A`, `${ESC}OA`, '\x10'],
  down: [`${ESC}[B`, `${ESC}OB`, '\x0e'],
  killToEnd: ['\x0b'],
  killToStart: ['\x15'],
  rubOutWord: ['\x17'],
};

/** @typedef {keyof typeof kEditingKeys} EditingAction */

/** The final letter of each cursor key's sequence. */
const kArrowLetters = { up: 'A', down: 'B', right: 'C', left: 'D' };

/** What the cursor key `direction` sends: ESC [ and its letter, or ESC O and
 * its letter once the output has set the application cursor key mode. */
export function arrowKey(/** @type {keyof typeof kArrowLetters} */ direction, /** @type {boolean} */ application) {
  return `${ESC}${application ? 'O' : '['}${kArrowLetters[direction]}`;
}

/** `data` with Ctrl put to its first character, where Ctrl makes a control
 * character of it: a letter, or one of @ [ \ ] ^ _. */
export function withControl(/** @type {string} */ data) {
  const code = data.charCodeAt(0);
  if ((code >= 0x40 && code <= 0x5f) || (code >= 0x61 && code <= 0x7a)) {
    return String.fromCharCode(code & 0x1f) + data.slice(1);
  }
  return data;
}

/** Whether the character at `i` of `data` is a control character, C0 or DEL,
 * which is a key of its own. */
function isControl(/** @type {string} */ data, /** @type {number} */ i) {
  const code = data.charCodeAt(i);
  return code < 0x20 || code === 0x7f;
}

/** Splits what the terminal sends into keys: an escape sequence is one key,
 * and so is every control character; the characters between them, typed or
 * pasted, are one key, the text they insert. */
export function splitKeys(/** @type {string} */ data) {
  const keys = [];
  let i = 0;
  while (i < data.length) {
    let end = i + 1;
    if (data[i] === ESC && end < data.length) {
      if (data[end] === '[') {
        // CSI: parameters and intermediates up to a final byte @ to ~.
        end += 1;
        while (end < data.length && !(data[end] >= '@' && data[end] <= '~')) end += 1;
        end = Math.min(end + 1, data.length);
      } else if (data[end] === 'O') {
        end = Math.min(end + 2, data.length); // SS3: one more character
      } else {
        end += 1; // Alt with a key
      }
    } else if (!isControl(data, i)) {
      while (end < data.length && !isControl(data, end)) end += 1;
    }
    keys.push(data.slice(i, end));
    i = end;
  }
  return keys;
}
