// The console's own rules that the page follows, from the console's own code:
// rules.wasm, a small WebAssembly module built from the same sources as the
// program. It gives the line editor Tab's completion, what a blank is and the
// history's size; the history kept in the browser the longest line it keeps;
// and the status line the words of a matrix run's progress, with when they
// show.

import { checkedExports, completeImports } from '../common/wasm_imports.js';

/**
 * The words of a run's progress: text(frames, total, seconds) for a run that
 * has shown `frames` of its `total` frames `seconds` after it began;
 * `firstShow`, the milliseconds a run lasts before they show, and `redraw`,
 * the least milliseconds between two drawings.
 * @typedef {{text: (frames: number, total: number, seconds: number) => string,
 *   firstShow: number, redraw: number}} Progress
 */

/** The functions that rules.wasm exports (src/wasm/rules_exports.cpp), each
 * of which the page calls; the build checks the module against them
 * (tests/wasm_imports.mjs). */
export const kRulesExports = /** @type {const} */ ([
  'line_buffer', 'line_capacity', 'answer_buffer', 'answer_is_listing', 'complete',
  'is_blank', 'history_lines', 'history_longest_line',
  'progress_buffer', 'progress', 'progress_first_show', 'progress_redraw',
]);

/**
 * @typedef {object} RulesExports
 * @property {WebAssembly.Memory} memory
 * @property {() => void} [_initialize]
 * @property {() => number} line_buffer
 * @property {() => number} line_capacity
 * @property {() => number} answer_buffer
 * @property {() => number} answer_is_listing
 * @property {(before: number, after: number) => number} complete
 * @property {(code: number) => number} is_blank
 * @property {() => number} history_lines
 * @property {() => number} history_longest_line
 * @property {() => number} progress_buffer
 * @property {(frames: number, total: number, elapsed: number) => number} progress
 * @property {() => number} progress_first_show
 * @property {() => number} progress_redraw
 */

/** Instantiates the module from its bytes. Returns `line`, the line
 * editor's rules, `history`, those of the lines kept from one visit to the
 * next, and `progress`. Rejects, naming it, on a function of
 * kRulesExports that the module lacks. */
export async function loadRules(/** @type {BufferSource} */ bytes) {
  const module = await WebAssembly.compile(bytes);
  // The rules call nothing outside themselves.
  const instance = await WebAssembly.instantiate(module, completeImports(module, {}));
  const rules = /** @type {RulesExports} */ (/** @type {unknown} */ (checkedExports(instance, kRulesExports)));
  rules._initialize?.();
  const capacity = rules.line_capacity();

  /** @type {import('./input/line_editor.js').CompletionRule} */
  const complete = (before, after) => {
    const cursor = Array.from(before, (c) => /** @type {number} */ (c.codePointAt(0)));
    const rest = Array.from(after, (c) => /** @type {number} */ (c.codePointAt(0)));
    if (cursor.length + rest.length > capacity) return { matched: false };
    const line = new Uint32Array(rules.memory.buffer, rules.line_buffer(), capacity);
    line.set(cursor);
    line.set(rest, cursor.length);
    const length = rules.complete(cursor.length, rest.length);
    if (length < 0) return { matched: false };
    const answer = new Uint32Array(rules.memory.buffer, rules.answer_buffer(), length);
    const text = String.fromCodePoint(...answer);
    return rules.answer_is_listing()
      ? { matched: true, insertion: '', listing: text }
      : { matched: true, insertion: text, listing: '' };
  };

  /** @type {import('./input/line_editor.js').LineRules} */
  const line = {
    complete,
    isBlank: (c) => rules.is_blank(/** @type {number} */ (c.codePointAt(0))) === 1,
    historyLines: rules.history_lines(),
  };

  /** @type {import('./stored_history.js').HistoryRules} */
  const history = {
    isBlank: line.isBlank,
    historyLines: line.historyLines,
    longestHistoryLine: rules.history_longest_line(),
  };

  const ascii = new TextDecoder('ascii');
  /** @type {Progress} */
  const progress = {
    text: (frames, total, seconds) => {
      const length = rules.progress(frames, total, seconds);
      return ascii.decode(new Uint8Array(rules.memory.buffer, rules.progress_buffer(), length));
    },
    firstShow: rules.progress_first_show(),
    redraw: rules.progress_redraw(),
  };
  return { line, history, progress };
}
