// The page's line editor: the editing keys of a Linux terminal applied to one
// line, with the console's history and completion rules. It knows nothing of
// the page, the console or the screen: it takes keys and says what each did
// to the line (an Edit), and on Enter or Ctrl-D what the console reads. What
// an edit draws on a terminal is line_drawing.js's.

import { isControl, kEditingKeys } from './keys.js';

/** @typedef {import('./keys.js').EditingAction} EditingAction */
/** What Tab does with the text before and after the cursor: nothing, or
 * insert `insertion`, or, when that is empty, list the words of `listing`.
 * @typedef {{matched: false} | {matched: true, insertion: string, listing: string}} Completion */
/** @typedef {(before: string, after: string) => Completion} CompletionRule */
/**
 * The console's rules that the editor follows (rules.js has them from the
 * console's own code): Tab's completion, what a blank is (the whitespace
 * between words, one character a call), and how many lines the history
 * keeps.
 * @typedef {{complete: CompletionRule, isBlank: (c: string) => boolean, historyLines: number}} LineRules
 */

/**
 * What a key did to the line:
 *   none     nothing, and nothing to show
 *   bell     nothing it could do: the terminal's bell
 *   insert   `characters` put in at the cursor, which was at the line's end
 *            if `atEnd`
 *   move     the cursor moved, the line unchanged
 *   redraw   the line changed
 *   leave    the line is over, `chars` as it was, `mark` written after it;
 *            with `line` (and its "\n") on Enter
 *   listing  the words of `listing` go below the line, which stays as it is
 *   end      Ctrl-D on an empty line: the end of input
 * @typedef {{kind: 'none'} | {kind: 'bell'} | {kind: 'move'} | {kind: 'redraw'}
 *   | {kind: 'insert', characters: string[], atEnd: boolean}
 *   | {kind: 'leave', chars: string[], mark: string, line?: string}
 *   | {kind: 'listing', listing: string} | {kind: 'end'}} Edit
 */

/** @type {Edit} */
const kBell = { kind: 'bell' };
/** @type {Edit} */
const kRedraw = { kind: 'redraw' };
/** @type {Edit} */
const kMove = { kind: 'move' };

/** The editing action of each key. */
const kBindings = new Map(
  /** @type {[string, EditingAction][]} */ (
    Object.entries(kEditingKeys).flatMap(([action, keys]) => keys.map((key) => [key, action]))
  ),
);

/** One line being edited at a time, with the lines kept for Up and Down. */
export class LineEditor {
  constructor(/** @type {LineRules} */ rules) {
    this.rules = rules;
    /** @type {string[]} the lines kept for Up and Down, the oldest first */
    this.history = [];
    /** @type {string[]} the line, one code point a string */
    this.chars = [];
    this.cursor = 0;   // index in chars
    this.historyIndex = 0;
    /** @type {string[]} the new line, while Up and Down show older ones */
    this.saved = [];
  }

  /** Starts a new, empty line. */
  begin() {
    this.chars = [];
    this.cursor = 0;
    this.historyIndex = this.history.length;
    this.saved = [];
  }

  /** Applies one key (from splitKeys); returns what it did.
   * @returns {Edit} */
  key(/** @type {string} */ key) {
    const name = kBindings.get(key);
    if (name !== undefined) return this[name]();
    // An unbound control character or sequence inserts nothing: only text
    // goes into the line, and so to the screen.
    if (isControl(key.charCodeAt(0))) return { kind: 'none' };
    return this.insert(Array.from(key));
  }

  // Editing functions ---------------------------------------------------

  /** @returns {Edit} */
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
    return { kind: 'insert', characters, atEnd };
  }

  /** @returns {Edit} */
  accept() {
    const line = this.chars.join('');
    this.remember(line);
    return { kind: 'leave', chars: this.chars, mark: '', line: line + '\n' };
  }

  /** @returns {Edit} */
  discard() {
    const chars = this.chars;
    this.chars = [];
    this.cursor = 0;
    this.historyIndex = this.history.length;
    return { kind: 'leave', chars, mark: '^C' };
  }

  /** @returns {Edit} */
  deleteOrEnd() {
    if (this.chars.length === 0) return { kind: 'end' };
    if (this.cursor === this.chars.length) return kBell;
    this.chars.splice(this.cursor, 1);
    return kRedraw;
  }

  /** @returns {Edit} */
  complete() {
    const before = this.chars.slice(0, this.cursor).join('');
    const after = this.chars.slice(this.cursor).join('');
    const completion = this.rules.complete(before, after);
    if (!completion.matched) return kBell;
    if (completion.insertion !== '') return this.insert(Array.from(completion.insertion));
    return { kind: 'listing', listing: completion.listing };
  }

  /** @returns {Edit} */
  backspace() {
    if (this.cursor === 0) return kBell;
    this.chars.splice(this.cursor - 1, 1);
    this.cursor -= 1;
    return kRedraw;
  }

  /** @returns {Edit} */
  delete() {
    if (this.cursor === this.chars.length) return kBell;
    this.chars.splice(this.cursor, 1);
    return kRedraw;
  }

  /** @returns {Edit} */
  left() {
    if (this.cursor === 0) return kBell;
    return this.moveCursor(this.cursor - 1);
  }

  /** @returns {Edit} */
  right() {
    if (this.cursor === this.chars.length) return kBell;
    return this.moveCursor(this.cursor + 1);
  }

  /** @returns {Edit} */
  home() {
    return this.moveCursor(0);
  }

  /** @returns {Edit} */
  end() {
    return this.moveCursor(this.chars.length);
  }

  /** @returns {Edit} */
  up() {
    if (this.historyIndex === 0) return kBell;
    if (this.historyIndex === this.history.length) this.saved = this.chars;
    this.historyIndex -= 1;
    return this.show(Array.from(this.history[this.historyIndex]));
  }

  /** @returns {Edit} */
  down() {
    if (this.historyIndex === this.history.length) return kBell;
    this.historyIndex += 1;
    return this.show(
      this.historyIndex === this.history.length
        ? this.saved
        : Array.from(this.history[this.historyIndex]),
    );
  }

  /** @returns {Edit} */
  killToEnd() {
    this.chars.splice(this.cursor);
    return kRedraw;
  }

  /** @returns {Edit} */
  killToStart() {
    this.chars.splice(0, this.cursor);
    this.cursor = 0;
    return kRedraw;
  }

  /** @returns {Edit} */
  rubOutWord() {
    const { isBlank } = this.rules;
    let from = this.cursor;
    while (from > 0 && isBlank(this.chars[from - 1])) from -= 1;
    while (from > 0 && !isBlank(this.chars[from - 1])) from -= 1;
    this.chars.splice(from, this.cursor - from);
    this.cursor = from;
    return kRedraw;
  }

  // History -------------------------------------------------------------

  /** Keeps `lines`, the oldest first, for Up and Down, as remember() keeps
   * each, in place of the lines kept: the line being edited stays, and Up
   * starts again from the newest. */
  keepHistory(/** @type {string[]} */ lines) {
    this.history = [];
    for (const line of lines) this.remember(line);
    this.historyIndex = this.history.length;
    this.saved = [];
  }

  /** Keeps a line for Up and Down: not a blank one, nor a repeat of the line
   * before. */
  remember(/** @type {string} */ line) {
    if (this.blank(line)) return;
    if (this.history[this.history.length - 1] === line) return;
    this.history.push(line);
    if (this.history.length > this.rules.historyLines) this.history.shift();
  }

  /** Whether `line` holds nothing but blanks, or nothing. */
  blank(/** @type {string} */ line) {
    for (const c of line) if (!this.rules.isBlank(c)) return false;
    return true;
  }

  /** @returns {Edit} */
  show(/** @type {string[]} */ chars) {
    this.chars = chars;
    this.cursor = chars.length;
    return kRedraw;
  }

  /** @returns {Edit} */
  moveCursor(/** @type {number} */ index) {
    this.cursor = index;
    return kMove;
  }
}
