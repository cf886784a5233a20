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

/** Whether the UTF-16 unit `code` is a control character: C0, DEL or C1.
 * Each is a key of its own; none is ever text. */
export function isControl(/** @type {number} */ code) {
  return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

/** Whether `code` is a high (leading) or a low (trailing) surrogate. */
const isHigh = (/** @type {number} */ code) => code >= 0xd800 && code <= 0xdbff;
const isLow = (/** @type {number} */ code) => code >= 0xdc00 && code <= 0xdfff;

/** `text` without the halves of surrogate pairs that stand alone. */
function wholeCharacters(/** @type {string} */ text) {
  let whole = '';
  let from = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (isHigh(code) && i + 1 < text.length && isLow(text.charCodeAt(i + 1))) {
      i += 1;
    } else if (isHigh(code) || isLow(code)) {
      whole += text.slice(from, i);
      from = i + 1;
    }
  }
  return from === 0 ? text : whole + text.slice(from);
}

/** The sequences that begin with ESC and a letter, and the 8-bit C1
 * character that stands for each: CSI, SS3, and the control strings, which
 * run to their terminator (OSC, DCS, SOS, PM and APC).
 * @type {[string, string, 'csi' | 'ss3' | 'string'][]} */
const kIntroducers = [
  ['[', '\x9b', 'csi'], ['O', '\x8f', 'ss3'],
  [']', '\x9d', 'string'], ['P', '\x90', 'string'], ['X', '\x98', 'string'], ['^', '\x9e', 'string'], ['_', '\x9f', 'string'],
];
const kAfterEsc = new Map(kIntroducers.map(([letter, , form]) => [letter, form]));
const kEightBit = new Map(kIntroducers.map(([, c1, form]) => [c1, form]));

/** Whether the UTF-16 unit `code` lies from `low` to `high`. */
const within = (/** @type {number} */ code, /** @type {number} */ low, /** @type {number} */ high) =>
  code >= low && code <= high;

/** Where the escape sequence or the control character that begins at
 * `start` of `data` ends. A sequence takes what its form allows and stops
 * before anything else: a control character (a line end among them) is
 * never part of one but as a control string's terminator, and a sequence
 * cut short by one, or by the end of `data`, ends there.
 *   CSI: parameters and intermediates (0x20 to 0x3F), then a final byte
 *        (@ to ~);
 *   SS3: one character (space to ~);
 *   a control string: characters up to BEL or ST (ESC \ or 0x9C), which end it;
 *   ESC otherwise: intermediates (0x20 to 0x2F), then a final byte (0 to ~),
 *        Alt with a key among them.
 * Any other control character is a key of its own. */
function controlEnd(/** @type {string} */ data, /** @type {number} */ start) {
  let end = start + 1;
  let form;
  if (data[start] === ESC) {
    form = kAfterEsc.get(data[end]);
    if (form === undefined) {
      while (end < data.length && within(data.charCodeAt(end), 0x20, 0x2f)) end += 1;
      return end < data.length && within(data.charCodeAt(end), 0x30, 0x7e) ? end + 1 : end;
    }
    end += 1;
  } else {
    form = kEightBit.get(data[start]);
    if (form === undefined) return end;
  }
  const code = () => data.charCodeAt(end);
  switch (form) {
    case 'csi':
      while (end < data.length && within(code(), 0x20, 0x3f)) end += 1;
      return end < data.length && within(code(), 0x40, 0x7e) ? end + 1 : end;
    case 'ss3':
      return end < data.length && within(code(), 0x20, 0x7e) ? end + 1 : end;
    default:
      while (end < data.length && !isControl(code())) end += 1;
      if (end < data.length && (data[end] === '\x07' || data[end] === '\x9c')) return end + 1;
      if (data[end] === ESC && data[end + 1] === '\\') return end + 2;
      return end;
  }
}

/** Splits what the terminal sends into keys, each of them one of three
 * things: a whole escape sequence (in its 7-bit or 8-bit form), one
 * control character, or text, the characters between them, typed or
 * pasted, which holds no control character. `[` and `O` begin a sequence
 * only after ESC. Half a surrogate pair alone is no character, and is
 * left out of the text. */
export function splitKeys(/** @type {string} */ data) {
  const keys = [];
  let i = 0;
  while (i < data.length) {
    let end = i + 1;
    if (isControl(data.charCodeAt(i))) {
      end = controlEnd(data, i);
      keys.push(data.slice(i, end));
    } else {
      while (end < data.length && !isControl(data.charCodeAt(end))) end += 1;
      const text = wholeCharacters(data.slice(i, end));
      if (text !== '') keys.push(text);
    }
    i = end;
  }
  return keys;
}

/** Splits what the terminal sends, call after call, into keys. A high
 * surrogate that ends what came waits for the next call, where its low half
 * may be: some browsers hand the two halves of a character over apart. */
export class KeySplitter {
  constructor() {
    /** The high surrogate that ended the last call, or ''. */
    this.waiting = '';
  }

  split(/** @type {string} */ data) {
    data = this.waiting + data;
    this.waiting = '';
    if (data.length > 0 && isHigh(data.charCodeAt(data.length - 1))) {
      this.waiting = data[data.length - 1];
      data = data.slice(0, -1);
    }
    return splitKeys(data);
  }
}

/** The modifiers and the key of a keyboard event, as pasteKey() reads them. */
/** @typedef {{key: string, code: string, ctrlKey: boolean, shiftKey: boolean, altKey: boolean, metaKey: boolean}} KeyChord */

/** Whether `event` is Ctrl-V, which the terminal lets the browser take as
 * its paste, as it does Ctrl-Shift-V: the console has no use for the ^V
 * that it would send. The V is the letter where the layout has one, else
 * the key where V is on a US keyboard, as browsers find their shortcuts. */
export function isPasteKey(/** @type {KeyChord} */ event) {
  if (!event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return false;
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase() === 'v';
  return event.code === 'KeyV';
}
