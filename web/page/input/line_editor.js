// The page's line editor: the editing keys of a Linux terminal applied to one
// line, with the console's history and completion rules. It knows nothing of
// the page or the console: it takes keys and gives back what to draw on the
// terminal and, on Enter or Ctrl-D, what the console reads.

import { ESC, isControl, kEditingKeys } from './keys.js';

/** @typedef {import('./keys.js').EditingAction} EditingAction */
/** What Tab does with the text before and after the cursor: nothing, or
 * insert `insertion`, or, when that is empty, list the words of `listing`.
 * @typedef {{matched: false} | {matched: true, insertion: string, listing: string}} Completion */
/** @typedef {(before: string, after: string) => Completion} CompletionRule */
/** What a key gives: what to draw, and on Enter the line, with its "\n", or
 * on Ctrl-D on an empty line the end of input.
 * @typedef {{draw: string, line?: string, end?: boolean}} KeyResult */

/** Lines kept for Up and Down. */
export const kHistoryLines = 1000;

const BELL = '\x07';

/** Whitespace as the console's word reader counts it. */
function isBlank(/** @type {string} */ c) {
  return c === ' ' || (c >= '\t' && c <= '\r');
}

/** A line of whitespace alone, or empty. */
const kBlankLine = /^[ \t-\r]*$/;

/** Terminal cells taken by the character `c`: 2 for the wide East Asian and
 * emoji ranges, 0 for combining marks, 1 otherwise. */
export function cellWidth(/** @type {string} */ c) {
  const p = /** @type {number} */ (c.codePointAt(0));
  if ((p >= 0x300 && p <= 0x36f) || (p >= 0x200b && p <= 0x200f)) return 0;
  if (
    (p >= 0x1100 && p <= 0x115f) ||
    (p >= 0x2e80 && p <= 0xa4cf && p !== 0x303f) ||
    (p >= 0xac00 && p <= 0xd7a3) ||
    (p >= 0xf900 && p <= 0xfaff) ||
    (p >= 0xfe30 && p <= 0xfe4f) ||
    (p >= 0xff00 && p <= 0xff60) ||
    (p >= 0xffe0 && p <= 0xffe6) ||
    (p >= 0x1f300 && p <= 0x1f64f) ||
    (p >= 0x1f900 && p <= 0x1f9ff) ||
    (p >= 0x20000 && p <= 0x3fffd)
  ) {
    return 2;
  }
  return 1;
}

/** The editing action of each key. */
const kBindings = new Map(
  /** @type {[string, EditingAction][]} */ (
    Object.entries(kEditingKeys).flatMap(([action, keys]) => keys.map((key) => [key, action]))
  ),
);

/**
 * One line being edited at a time, on a terminal `columns` wide. `complete`
 * is the console's completion rule: complete(before, after) gives
 * {matched, insertion, listing} for the text before and after the cursor.
 *
 * Drawing: the line starts at column `start` of the row where editing began;
 * a cell offset counts from column 0 of that row, and offset n is at row
 * n / columns, column n % columns. The line's rows are joined by the
 * terminal's own wrapping, never by a line feed, so that a terminal that
 * reflows its lines on a resize keeps the line whole. A line that ends at the
 * right margin leaves the cursor waiting to wrap there (`pending`): it is then
 * on the row before its offset's.
 */
export class LineEditor {
  /** `drawing` false makes an editor that follows the line and draws
   * nothing: what it gives to draw is empty. */
  /** @param {{columns: number, complete: CompletionRule, drawing?: boolean}} options */
  constructor({ columns, complete, drawing = true }) {
    this.columns = columns;
    this.drawing = drawing;
    this.rule = complete;
    /** @type {string[]} the lines kept for Up and Down, the oldest first */
    this.history = [];
    /** @type {string[]} the line, one code point a string */
    this.chars = [];
    this.cursor = 0;   // index in chars
    this.start = 0;    // column where the line begins
    this.shown = 0;    // cell offset of the terminal's cursor
    this.pending = false;
    this.historyIndex = 0;
    /** @type {string[]} the new line, while Up and Down show older ones */
    this.saved = [];
  }

  /** Starts a new line at the terminal cursor's column; returns what to draw
   * first. */
  begin(/** @type {number} */ column) {
    this.chars = [];
    this.cursor = 0;
    this.historyIndex = this.history.length;
    this.saved = [];
    this.pending = false;
    if (column >= this.columns) {
      // The cursor waits to wrap: a space moves it to the next row.
      this.start = this.shown = 0;
      return ' \b';
    }
    this.start = this.shown = column;
    return '';
  }

  /** Before the terminal takes another size: returns what erases the line
   * being edited, the cursor left where the line begins. A terminal leaves
   * the rows of its cursor as they are on a resize, not reflowed, as it does
   * for a shell, which draws its line again itself; and a smaller terminal
   * may push the line's first rows off its screen, out of the cursor's
   * reach. The line is erased while all of it can be reached, then drawn
   * again by putBack() at the new size. */
  takeOff() {
    const draw = this.moveTo(this.start) + (this.drawing ? `${ESC}[J` : '');
    this.shown = this.start;
    this.pending = false;
    return draw;
  }

  /** Takes the terminal's new width: `columns`. */
  resize(/** @type {number} */ columns) {
    this.columns = columns;
    this.start = Math.min(this.start, columns - 1);
  }

  /** After takeOff(), the terminal now `columns` wide: returns what draws
   * the line again, its cursor where it was in the line. */
  putBack(/** @type {number} */ columns) {
    this.resize(columns);
    this.shown = this.start;
    return this.redraw();
  }

  /** Applies one key (from splitKeys). Returns {draw} with what to write to
   * the terminal, plus {line} with the text and its "\n" on Enter, or
   * {end: true} for Ctrl-D on an empty line.
   * @returns {KeyResult} */
  key(/** @type {string} */ key) {
    const name = kBindings.get(key);
    if (name !== undefined) return this[name]();
    // An unbound control character or sequence inserts nothing: only text
    // goes into the line, and so to the screen.
    if (isControl(key.charCodeAt(0))) return { draw: '' };
    return this.insert(Array.from(key));
  }

  // Editing functions ---------------------------------------------------

  /** @returns {KeyResult} */
  insert(/** @type {string[]} */ characters) {
    const atEnd = this.cursor === this.chars.length;
    // No spread into a call: a paste may be a megabyte of characters. A key
    // typed at the end of a long line is pushed, not the line copied.
    if (atEnd && characters.length === 1) {
      this.chars.push(characters[0]);
    } else if (atEnd) {
      this.chars = this.chars.concat(characters);
    } else {
      this.chars = this.chars.slice(0, this.cursor).concat(characters, this.chars.slice(this.cursor));
    }
    this.cursor += characters.length;
    if (!this.drawing) return { draw: '' };
    // Typed at the end of the line: just echo, and the terminal wraps. A
    // wide character may not fit at the margin: that one is drawn anew.
    if (atEnd && characters.every((c) => cellWidth(c) === 1)) {
      this.shown += characters.length;
      this.pending = this.shown % this.columns === 0;
      return { draw: characters.join('') };
    }
    return { draw: this.redraw() };
  }

  /** @returns {KeyResult} */
  accept() {
    const line = this.chars.join('');
    this.remember(line);
    return { draw: this.leaveLine(''), line: line + '\n' };
  }

  /** @returns {KeyResult} */
  discard() {
    const draw = this.leaveLine('^C');
    this.chars = [];
    this.cursor = 0;
    this.historyIndex = this.history.length;
    return { draw };
  }

  /** @returns {KeyResult} */
  deleteOrEnd() {
    if (this.chars.length === 0) return { draw: '', end: true };
    if (this.cursor === this.chars.length) return { draw: BELL };
    this.chars.splice(this.cursor, 1);
    return { draw: this.redraw() };
  }

  /** @returns {KeyResult} */
  complete() {
    const before = this.chars.slice(0, this.cursor).join('');
    const after = this.chars.slice(this.cursor).join('');
    const completion = this.rule(before, after);
    if (!completion.matched) return { draw: BELL };
    if (completion.insertion !== '') {
      return this.insert(Array.from(completion.insertion));
    }
    // The listing goes below the line, which is then drawn again under it.
    const draw = this.leaveLine('') + completion.listing + '\r\n';
    return { draw: draw + this.redraw() };
  }

  /** @returns {KeyResult} */
  backspace() {
    if (this.cursor === 0) return { draw: BELL };
    this.chars.splice(this.cursor - 1, 1);
    this.cursor -= 1;
    return { draw: this.redraw() };
  }

  /** @returns {KeyResult} */
  delete() {
    if (this.cursor === this.chars.length) return { draw: BELL };
    this.chars.splice(this.cursor, 1);
    return { draw: this.redraw() };
  }

  /** @returns {KeyResult} */
  left() {
    if (this.cursor === 0) return { draw: BELL };
    return this.moveCursor(this.cursor - 1);
  }

  /** @returns {KeyResult} */
  right() {
    if (this.cursor === this.chars.length) return { draw: BELL };
    return this.moveCursor(this.cursor + 1);
  }

  /** @returns {KeyResult} */
  home() {
    return this.moveCursor(0);
  }

  /** @returns {KeyResult} */
  end() {
    return this.moveCursor(this.chars.length);
  }

  /** @returns {KeyResult} */
  up() {
    if (this.historyIndex === 0) return { draw: BELL };
    if (this.historyIndex === this.history.length) this.saved = this.chars;
    this.historyIndex -= 1;
    return this.show(Array.from(this.history[this.historyIndex]));
  }

  /** @returns {KeyResult} */
  down() {
    if (this.historyIndex === this.history.length) return { draw: BELL };
    this.historyIndex += 1;
    return this.show(
      this.historyIndex === this.history.length
        ? this.saved
        : Array.from(this.history[this.historyIndex]),
    );
  }

  /** @returns {KeyResult} */
  killToEnd() {
    this.chars.splice(this.cursor);
    return { draw: this.redraw() };
  }

  /** @returns {KeyResult} */
  killToStart() {
    this.chars.splice(0, this.cursor);
    this.cursor = 0;
    return { draw: this.redraw() };
  }

  /** @returns {KeyResult} */
  rubOutWord() {
    let from = this.cursor;
    while (from > 0 && isBlank(this.chars[from - 1])) from -= 1;
    while (from > 0 && !isBlank(this.chars[from - 1])) from -= 1;
    this.chars.splice(from, this.cursor - from);
    this.cursor = from;
    return { draw: this.redraw() };
  }

  // History and drawing -------------------------------------------------

  /** Keeps a line for Up and Down: not a blank one, nor a repeat of the line
   * before. */
  remember(/** @type {string} */ line) {
    if (kBlankLine.test(line)) return;
    if (this.history[this.history.length - 1] === line) return;
    this.history.push(line);
    if (this.history.length > kHistoryLines) this.history.shift();
  }

  /** @returns {KeyResult} */
  show(/** @type {string[]} */ chars) {
    this.chars = chars;
    this.cursor = chars.length;
    return { draw: this.redraw() };
  }

  width(/** @type {number} */ from, /** @type {number} */ to) {
    if (!this.drawing) return 0;
    let cells = 0;
    for (let i = from; i < to; i += 1) cells += cellWidth(this.chars[i]);
    return cells;
  }

  row(/** @type {number} */ offset) {
    return Math.floor(offset / this.columns);
  }

  /** Moves the terminal's cursor from where it is to cell `offset`. The end
   * of a line that ends at the margin is reached as the terminal reaches it:
   * by printing the line's last character again.
   * @returns {string} */
  moveTo(/** @type {number} */ offset) {
    if (!this.drawing) return '';
    const end = this.start + this.width(0, this.chars.length);
    const last = this.chars[this.chars.length - 1];
    if (offset === end && end % this.columns === 0 && end > this.start && cellWidth(last) > 0) {
      if (this.pending && this.shown === end) return '';
      const draw = this.moveTo(end - cellWidth(last)) + last;
      this.shown = end;
      this.pending = true;
      return draw;
    }
    const rows = this.row(offset) - (this.row(this.shown) - (this.pending ? 1 : 0));
    let draw = rows > 0 ? `${ESC}[${rows}B` : rows < 0 ? `${ESC}[${-rows}A` : '';
    const column = offset % this.columns;
    draw += column > 0 ? `\r${ESC}[${column}C` : '\r';
    this.shown = offset;
    this.pending = false;
    return draw;
  }

  /** @returns {KeyResult} */
  moveCursor(/** @type {number} */ index) {
    this.cursor = index;
    return { draw: this.moveTo(this.start + this.width(0, index)) };
  }

  /** Draws the whole line again from its start, after clearing what an
   * older, longer line left, and puts the cursor back. */
  redraw() {
    if (!this.drawing) return '';
    const draw = this.moveTo(this.start) + `${ESC}[J` + this.chars.join('');
    this.shown = this.start + this.width(0, this.chars.length);
    this.pending = this.chars.length > 0 && this.shown % this.columns === 0;
    return draw + this.moveTo(this.start + this.width(0, this.cursor));
  }

  /** Goes past the end of the line, writes `mark` there and starts a new
   * terminal line, as a terminal's echo of a line end does. */
  leaveLine(/** @type {string} */ mark) {
    const draw = this.moveTo(this.start + this.width(0, this.chars.length)) + mark + '\r\n';
    this.start = this.shown = 0;
    this.pending = false;
    return draw;
  }
}
