// What is typed at the page, on its way to the console: every key goes to a
// line editor at once, so that each line goes to the console as soon as its
// Enter is typed, whether the console is reading or busy; and the screen
// shows each line where the console reads it, drawn there by a second line
// editor, on the screen (line_drawing.js), that takes the same keys, once
// what the console wrote before is on the screen. Both editors see the same keys in the same order, so they keep
// the same history and give the same lines.
//
// While the console reads and nothing typed is on its way, the line is
// edited in place ("live"): the keys are drawn as they come. Otherwise they
// wait for the console, as a terminal's typed-ahead input does, and Ctrl-C
// then interrupts the console and drops them.

import { KeySplitter, kInterrupt } from './keys.js';
import { LineDrawing } from './line_drawing.js';
import { LineEditor } from './line_editor.js';
import { Queue } from '../../common/queue.js';

/** @typedef {import('./line_editor.js').LineRules} LineRules */
/** @typedef {import('./line_drawing.js').KeyResult} KeyResult */
/** Heard for every key that the drawing editor takes.
 * @typedef {(key: string, result: KeyResult, editor: LineDrawing) => void} EditListener */

/**
 * What keys typed ask of the page: `draw`, what to write to the terminal now;
 * `lines`, the whole lines for the console, each with its "\n"; `end`, the end
 * of input after them; `interrupts`, how many Ctrl-C go to the console.
 * @typedef {{draw: string, lines: string, end: boolean, interrupts: number}} Typed
 */

/** A line handed to the console and not yet read: `line`, with its "\n",
 * or null for the end of input; and its keys, or null once they are drawn.
 * @typedef {{line: string | null, keys: string[] | null}} Unread */

/** @returns {Typed} */
function nothingTyped() {
  return { draw: '', lines: '', end: false, interrupts: 0 };
}

export class Typing {
  /** `history`: the lines that Up recalls at first, the oldest first.
   * @param {{columns: number, rules: LineRules, history?: string[], edited?: EditListener}} options */
  constructor({ columns, rules, history = [], edited = () => {} }) {
    /** Takes every key as it is typed: what the console reads. */
    this.ahead = new LineEditor(rules);
    /** Takes the keys as they are drawn. */
    this.screen = new LineDrawing({ columns, rules });
    this.edited = edited;
    this.splitter = new KeySplitter();
    /** Whether the keys are drawn as they come. */
    this.live = false;
    /** @type {string[]} the keys of the line typed ahead, not yet whole */
    this.pending = [];
    /** @type {Queue<Unread>} handed to the console, in order, not yet read */
    this.unread = new Queue();
    /** The lines that the console has read, each with its "\n". */
    this.readLines = '';
    /** How many lines the console has read, the end of input counting as
     * one. */
    this.readCount = 0;
    /** Ctrl-C sent, not yet answered: the keys typed since wait. */
    this.interrupts = 0;
    /** @type {string[]} */
    this.held = [];
    /** Whether the end of input has gone: nothing more is read. */
    this.ended = false;
    /** @type {string[] | null} while the line is off the screen for a
     * resize, what the terminal sent meanwhile */
    this.resizing = null;
    this.recall(history);
  }

  /** Takes `lines`, the oldest first, as the lines that Up recalls, in place
   * of those that both editors keep. The lines handed to the console and
   * not yet read stay in the reading editor's history after them, and in
   * the drawing one's where they are drawn already, so that both keep
   * giving the same lines. */
  recall(/** @type {string[]} */ lines) {
    const unread = this.unread.values().filter(({ line }) => line !== null);
    const text = (/** @type {Unread} */ { line }) => /** @type {string} */ (line).slice(0, -1);
    this.ahead.keepHistory([...lines, ...unread.map(text)]);
    this.screen.editor.keepHistory([...lines, ...unread.filter(({ keys }) => keys === null).map(text)]);
  }

  /** Takes what the terminal sends. The lines it gives go to the console
   * before the interrupts: keys typed after a Ctrl-C wait for its answer. */
  type(/** @type {string} */ data) {
    if (this.resizing !== null) {
      this.resizing.push(data);
      return nothingTyped();
    }
    return this.typeKeys(this.splitter.split(data));
  }

  typeKeys(/** @type {string[]} */ keys) {
    const typed = nothingTyped();
    for (const key of keys) {
      if (this.ended) break;
      if (key === kInterrupt && !this.live) {
        // Goes to the console at once, and what it has not read goes, as a
        // terminal's interrupt key flushes its input.
        this.interrupts += 1;
        typed.interrupts += 1;
        this.pending = [];
      } else if (this.interrupts > 0) {
        // Until the console says what it dropped, the history that these
        // keys may recall is not known.
        this.held.push(key);
      } else {
        this.take(key, typed);
      }
    }
    return typed;
  }

  take(/** @type {string} */ key, /** @type {Typed} */ typed) {
    const edit = this.ahead.key(key);
    if (this.live) {
      typed.draw += this.draw(key);
    } else {
      this.pending.push(key);
    }
    const line = edit.kind === 'leave' ? edit.line : undefined;
    if (line === undefined && edit.kind !== 'end') return;
    this.unread.push({ line: line ?? null, keys: this.live ? null : this.pending });
    this.pending = [];
    this.live = false;
    this.ahead.begin();
    if (line === undefined) {
      typed.end = true;
      this.ended = true;
    } else {
      typed.lines += line;
    }
  }

  /** The drawing editor takes `key`: returns what it draws. */
  draw(/** @type {string} */ key) {
    const result = this.screen.key(key);
    this.edited(key, result, this.screen);
    return result.draw;
  }

  /** The console takes the next line handed to it. Returns it: `line`,
   * with its "\n", or null for the end of input; and `keys`, the keys to
   * draw once the output before it is on the screen, through echo(), or
   * null when they are drawn already.
   * @returns {Unread} */
  read() {
    const next = this.unread.shift();
    if (next === undefined) throw new Error('la console lit une ligne qui ne lui a pas été donnée');
    this.readCount += 1;
    if (next.line !== null) this.readLines += next.line;
    return next;
  }

  /** The lines handed to the console, each with its "\n", without those
   * that Ctrl-C dropped before it read them: those it has read, then those
   * on their way to it. The end of input (Ctrl-D) is no line. */
  get typedLines() {
    return this.readLines + this.unread.values().map(({ line }) => line ?? '').join('');
  }

  /** Draws a line read, its first character at the terminal's `column`. */
  echo(/** @type {string[]} */ keys, /** @type {number} */ column) {
    let draw = this.screen.begin(column);
    for (const key of keys) draw += this.draw(key);
    return draw;
  }

  /** The console has said that it waits for a line, having read `begun`
   * lines, and the output before is on the screen, the cursor at `column`.
   * Returns what to draw to edit the line in place, or null when lines typed
   * since are on their way to the console, or when it has read more lines
   * since it said so: that wait is over, and the console says when it waits
   * again. */
  beginLine(/** @type {number} */ column, /** @type {number} */ begun) {
    if (this.ended || this.unread.length > 0 || begun !== this.readCount) return null;
    this.live = true;
    return this.echo(this.pending, column);
  }

  /** The console has answered a Ctrl-C: the lines it had not read are gone. */
  dropped() {
    this.interrupts -= 1;
    this.unread.clear();
  }

  /** Once every line read is drawn, after the console's answer to the last
   * Ctrl-C: the reading editor takes the history that the drawing one has,
   * without the lines dropped, then the keys held. */
  resume() {
    if (this.interrupts > 0 || this.ended) return nothingTyped();
    this.ahead.history = this.screen.editor.history.slice();
    this.ahead.begin();
    const held = this.held;
    this.held = [];
    return this.typeKeys(held);
  }

  /** Before the terminal takes another size: returns what takes the line
   * being edited off the screen, or '' when none is. Keys typed until
   * resized() wait, as the line is not on the screen. */
  takeOff() {
    if (!this.live || this.resizing !== null) return '';
    this.resizing = [];
    return this.screen.takeOff();
  }

  /** The terminal is now `columns` wide: the line taken off is drawn again,
   * and the keys typed meanwhile taken. */
  resized(/** @type {number} */ columns) {
    if (this.resizing === null) {
      this.screen.resize(columns);
      return nothingTyped();
    }
    const typed = nothingTyped();
    typed.draw = this.screen.putBack(columns);
    const waiting = this.resizing;
    this.resizing = null;
    for (const data of waiting) {
      const more = this.type(data);
      typed.draw += more.draw;
      typed.lines += more.lines;
      typed.end ||= more.end;
      typed.interrupts += more.interrupts;
    }
    return typed;
  }
}
