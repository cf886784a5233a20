// The line editor on a terminal's screen: what each edit of line_editor.js
// draws, over the terminal's geometry and the cells its characters take.
// It takes keys as the editor does, and gives back what to write to the
// terminal with what the console reads.

import { ESC } from './keys.js';
import { LineEditor } from './line_editor.js';

/** @typedef {import('./line_editor.js').LineRules} LineRules */
/** @typedef {import('./line_editor.js').Edit} Edit */
/** What a key gives: what to draw, and on Enter the line, with its "\n", or
 * on Ctrl-D on an empty line the end of input.
 * @typedef {{draw: string, line?: string, end?: boolean}} KeyResult */

const BELL = '\x07';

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

/**
 * A line editor drawn on a terminal `columns` wide.
 *
 * The line starts at column `start` of the row where editing began; a cell
 * offset counts from column 0 of that row, and offset n is at row
 * n / columns, column n % columns. The line's rows are joined by the
 * terminal's own wrapping, never by a line feed, so that a terminal that
 * reflows its lines on a resize keeps the line whole. A line that ends at the
 * right margin leaves the cursor waiting to wrap there (`pending`): it is then
 * on the row before its offset's.
 */
export class LineDrawing {
  /** @param {{columns: number, rules: LineRules}} options */
  constructor({ columns, rules }) {
    this.columns = columns;
    /** The line and its history. */
    this.editor = new LineEditor(rules);
    this.start = 0;    // column where the line begins
    this.shown = 0;    // cell offset of the terminal's cursor
    this.pending = false;
  }

  /** Starts a new line at the terminal cursor's column; returns what to draw
   * first. */
  begin(/** @type {number} */ column) {
    this.editor.begin();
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
    const draw = this.moveTo(this.start) + `${ESC}[J`;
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
    const edit = this.editor.key(key);
    switch (edit.kind) {
      case 'none':
        return { draw: '' };
      case 'end':
        return { draw: '', end: true };
      case 'bell':
        return { draw: BELL };
      case 'move':
        return { draw: this.moveTo(this.start + this.width(this.editor.chars, this.editor.cursor)) };
      case 'redraw':
        return { draw: this.redraw() };
      case 'insert':
        return { draw: this.inserted(edit.characters, edit.atEnd) };
      case 'listing':
        // The listing goes below the line, which is then drawn again under it.
        return { draw: this.leaveLine(this.editor.chars, '') + edit.listing + '\r\n' + this.redraw() };
      case 'leave': {
        const draw = this.leaveLine(edit.chars, edit.mark);
        return edit.line === undefined ? { draw } : { draw, line: edit.line };
      }
    }
  }

  /** What draws `characters`, just put in the line. */
  inserted(/** @type {string[]} */ characters, /** @type {boolean} */ atEnd) {
    // Typed at the end of the line: just echo, and the terminal wraps. A
    // wide character may not fit at the margin: that one is drawn anew.
    if (atEnd && characters.every((c) => cellWidth(c) === 1)) {
      this.shown += characters.length;
      this.pending = this.shown % this.columns === 0;
      return characters.join('');
    }
    return this.redraw();
  }

  /** The cells taken by the first `count` characters of `chars`. */
  width(/** @type {string[]} */ chars, /** @type {number} */ count) {
    let cells = 0;
    for (let i = 0; i < count; i += 1) cells += cellWidth(chars[i]);
    return cells;
  }

  row(/** @type {number} */ offset) {
    return Math.floor(offset / this.columns);
  }

  /** Moves the terminal's cursor from where it is to cell `offset` of the
   * line `chars` (the editor's unless given). The end of a line that ends at
   * the margin is reached as the terminal reaches it: by printing the line's
   * last character again.
   * @returns {string} */
  moveTo(/** @type {number} */ offset, chars = this.editor.chars) {
    const end = this.start + this.width(chars, chars.length);
    const last = chars[chars.length - 1];
    if (offset === end && end % this.columns === 0 && end > this.start && cellWidth(last) > 0) {
      if (this.pending && this.shown === end) return '';
      const draw = this.moveTo(end - cellWidth(last), chars) + last;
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

  /** Draws the whole line again from its start, after clearing what an
   * older, longer line left, and puts the cursor back. */
  redraw() {
    const { chars, cursor } = this.editor;
    const draw = this.moveTo(this.start) + `${ESC}[J` + chars.join('');
    this.shown = this.start + this.width(chars, chars.length);
    this.pending = chars.length > 0 && this.shown % this.columns === 0;
    return draw + this.moveTo(this.start + this.width(chars, cursor));
  }

  /** Goes past the end of the line `chars`, writes `mark` there and starts a
   * new terminal line, as a terminal's echo of a line end does. */
  leaveLine(/** @type {string[]} */ chars, /** @type {string} */ mark) {
    const draw = this.moveTo(this.start + this.width(chars, chars.length), chars) + mark + '\r\n';
    this.start = this.shown = 0;
    this.pending = false;
    return draw;
  }
}
