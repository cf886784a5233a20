// The lines that Up recalls, kept in the browser from one visit to the next:
// under one key of the page's storage (localStorage), as a JSON array of the
// lines, the oldest first. Each line the console reads is added as it is
// read, to the list as the storage holds it then, so that several tabs at
// once all keep their lines and none writes over another's. Where the
// storage is refused (a browser that keeps no site data, a full quota), the
// lines are kept for the visit only, in this page, and nothing is said.

import { isControl } from './input/keys.js';

/** The key of the storage that holds the lines. */
export const kHistoryKey = 'belvrand.history';

/** What the status line says once the button has forgotten the lines. */
export const kForgotten =
  "Historique oublié : Haut ne rappelle plus les lignes tapées jusqu'ici, ni dans cet onglet, ni aux prochaines visites.";

/**
 * The console's rules for the lines kept: what a blank is (the whitespace
 * between words, one character a call), how many lines are kept, and the
 * longest line kept, in UTF-8 bytes: a longer one is recalled in its own
 * console only.
 * @typedef {{isBlank: (c: string) => boolean, historyLines: number, longestHistoryLine: number}} HistoryRules
 */

/** What the page's storage offers that the history uses: localStorage's. */
/** @typedef {Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>} HistoryStorage */

const encoder = new TextEncoder();
/** Half a surrogate pair, alone: no character that a line may hold. */
const kLoneSurrogate = /\p{Cs}/u;

export class StoredHistory {
  /**
   * `storage` is the page's storage, or null where the browser gives none.
   * @param {{storage: HistoryStorage | null, rules: HistoryRules, key?: string}} options
   */
  constructor({ storage, rules, key = kHistoryKey }) {
    /** @type {HistoryStorage | null} null once the storage has refused */
    this.storage = storage;
    this.rules = rules;
    this.key = key;
    /** @type {string[]} the lines as last read or written, the oldest first */
    this.kept = [];
    /** The storage's text that `kept` was read from or written as. */
    this.text = /** @type {string | null} */ (null);
  }

  /** The lines kept, the oldest first: what a new console's Up recalls. */
  lines() {
    return this.read().slice();
  }

  /** Keeps `lines`, read by the console in this order (each without its
   * line end), but not a blank one, one longer than the rules keep, or a
   * repeat of the line before; the oldest go past the rules' count. */
  add(/** @type {string[]} */ lines) {
    const list = this.read();
    const before = list.length;
    let last = list[before - 1];
    for (const line of lines) {
      if (line === last || !this.keeps(line)) continue;
      list.push(line);
      last = line;
    }
    if (list.length === before) return;
    this.kept = list.length > this.rules.historyLines ? list.slice(-this.rules.historyLines) : list;
    this.write(JSON.stringify(this.kept));
  }

  /** Forgets every line, here and in the storage. */
  forget() {
    this.kept = [];
    this.text = null;
    this.attempt(() => this.storage?.removeItem(this.key));
  }

  /** The list as the storage holds it now, or as this page last knew it
   * where the storage has refused. The returned array is `kept`. */
  read() {
    const text = this.attempt(() => this.storage?.getItem(this.key));
    if (this.storage === null || text === this.text) return this.kept;
    this.text = text ?? null;
    this.kept = text === null || text === undefined ? [] : this.parse(text);
    return this.kept;
  }

  write(/** @type {string} */ text) {
    this.attempt(() => this.storage?.setItem(this.key, text));
    this.text = text;
  }

  /** Runs `use` on the storage; a storage that throws is given up for the
   * rest of the visit, and the lines kept in this page alone. */
  attempt(/** @type {() => string | null | undefined | void} */ use) {
    try {
      return use();
    } catch {
      this.storage = null;
      return undefined;
    }
  }

  /** The lines of a stored text that Up would recall. What is not a list of
   * such lines (another page's value, a text cut short) is passed over. */
  parse(/** @type {string} */ text) {
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      return [];
    }
    if (!Array.isArray(value)) return [];
    /** @type {string[]} */
    const list = [];
    for (const line of value) {
      if (typeof line === 'string' && line !== list[list.length - 1] && this.keeps(line)) {
        list.push(line);
      }
    }
    return list.slice(-this.rules.historyLines);
  }

  /** Whether `line` may be kept: not blank, not too long, and without a
   * control character or half a surrogate pair, as every line typed is. */
  keeps(/** @type {string} */ line) {
    // A UTF-16 unit is 1 to 3 bytes of UTF-8: only a line between the two
    // bounds is counted.
    const longest = this.rules.longestHistoryLine;
    if (line.length > longest || (line.length * 3 > longest && encoder.encode(line).length > longest)) return false;
    if (kLoneSurrogate.test(line)) return false;
    let blank = true;
    for (let i = 0; i < line.length; i += 1) {
      if (isControl(line.charCodeAt(i))) return false;
      if (blank && !this.rules.isBlank(line[i])) blank = false;
    }
    return !blank;
  }
}
