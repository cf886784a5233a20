// The screen reader control and what the page announces. With "Lecteur
// d'écran" on, xterm.js keeps a text tree of the screen for a screen reader
// to walk, and a live region tells the console's answers once they are on
// the screen. A matrix run is told in words: its frames are bytes, not text,
// and are never read out.

import { kEditingKeys } from './input/keys.js';
import { store, stored } from './storage.js';

const kStorageKey = 'belvrand.screenReader';
/** The most lines one announcement reads; the rest stay in the text tree. */
const kLinesRead = 20;
/** The text the console writes before it waits again that is kept to be
 * announced; past it, only the first lines are read anyway. */
const kTextKept = 64 * 1024;
/** The live region keeps its last announcements, within this many
 * characters, so that its text stays small whatever the console writes. */
const kRegionCharacters = 1500;
/** The keys after which the line is read out: Tab, Up and Down. */
const kReadKeys = new Set([...kEditingKeys.complete, ...kEditingKeys.up, ...kEditingKeys.down]);
const kTooMuchOutput =
  'Trop de sortie pour tout annoncer : parcourez les lignes du terminal pour la lire.';

/** xterm.js's own labels, in French; set before a terminal is opened. */
export function useFrenchLabels(/** @type {typeof import('@xterm/xterm').Terminal} */ Terminal) {
  Terminal.strings.promptLabel = 'Saisie du terminal';
  Terminal.strings.tooMuchOutput = kTooMuchOutput;
}

/** The lines of `text` as a terminal shows them: without escape sequences
 * and control characters, trimmed, the blank ones left out. */
export function shownLines(/** @type {string} */ text) {
  return text
    .replace(/\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)?|[ -/]*[0-~])/g, '')
    .replace(/[\x00-\x09\x0b-\x1f\x7f-\x9f\ufffd]/g, '')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/** What a run's end says; a run stopped by Ctrl-C is told by the console's
 * own line after it, "Animation interrompue.". */
export function runEnd(/** @type {{frames: number, total: number}} */ { frames, total }) {
  if (frames < total) return '';
  return `Animation terminée : ${frames} ${frames < 2 ? 'image' : 'images'}.`;
}

export class Announcer {
  /** `control` is the checkbox, `region` the live region; `whenShown(action)`
   * runs the action once what the terminal was handed before is shown.
   * @param {{terminal: import('@xterm/xterm').Terminal, control: HTMLInputElement,
   *   region: HTMLElement, whenShown: (action: () => void) => void}} parts */
  constructor({ terminal, control, region, whenShown }) {
    this.terminal = terminal;
    this.region = region;
    this.whenShown = whenShown;
    this.on = false;
    this.inRun = false;  // followed when off too, for a control turned on mid-run
    this.text = '';      // decoded output not yet announced
    this.decoder = new TextDecoder();
    control.checked = stored(kStorageKey) === 'on';
    control.addEventListener('change', () => {
      store(kStorageKey, control.checked ? 'on' : 'off');
      this.turn(control.checked);
    });
    this.turn(control.checked);
  }

  turn(/** @type {boolean} */ on) {
    this.on = on;
    this.text = '';
    this.terminal.options.screenReaderMode = on;
    // xterm.js's own live region reads every character printed, a run's
    // frames too, and would read the answers twice: the page's speaks.
    const own = this.terminal.element?.querySelector('.xterm-accessibility .live-region');
    own?.removeAttribute('aria-live');
    own?.setAttribute('aria-hidden', 'true');
  }

  /** Hears output bytes, as shown, before the terminal is handed them. */
  output(/** @type {Uint8Array} */ shown) {
    if (this.on && !this.inRun) this.add(this.decoder.decode(shown, { stream: true }));
  }

  /** Hears bytes written on standard error. */
  error(/** @type {Uint8Array} */ shown) {
    if (this.on) this.add(new TextDecoder().decode(shown));
  }

  /** The console reads a line, or has ended: what it answered since the
   * last line is read out. */
  answered() {
    this.announceWhenShown(this.take());
  }

  runBegins() {
    this.inRun = true;
    this.announceWhenShown(this.take(), 'Animation en cours.');
  }

  runEnds(/** @type {{frames: number, total: number}} */ run) {
    this.inRun = false;
    this.decoder = new TextDecoder();
    this.announceWhenShown(runEnd(run));
  }

  /** Hears a key that the line editor took, and `result`, what it gave:
   * a line recalled or completed is read out, since what was typed does
   * not say it, and so is a listing of the candidates. */
  edited(/** @type {string} */ key, /** @type {import('./input/line_drawing.js').KeyResult} */ result,
    /** @type {import('./input/line_drawing.js').LineDrawing} */ drawing) {
    if (!this.on || !kReadKeys.has(key) || result.line !== undefined) return;
    const lines = result.draw.includes('\n') ? shownLines(result.draw) : [drawing.editor.chars.join('')];
    // After the page has handed the keys' drawing to the terminal.
    queueMicrotask(() => this.whenShown(() => this.announce(shownLines(lines.join('\n')))));
  }

  add(/** @type {string} */ text) {
    if (this.text.length < kTextKept) this.text += text;
  }

  take() {
    const text = this.text;
    this.text = '';
    return text;
  }

  announceWhenShown(/** @type {string} */ text, more = '') {
    if (!this.on || (text === '' && more === '')) return;
    this.whenShown(() => {
      this.announce(shownLines(text));
      if (more !== '') this.announce([more]);
    });
  }

  /** Adds `lines` to the live region, at most kLinesRead of them, and drops
   * the oldest announcements past kRegionCharacters. */
  announce(/** @type {string[]} */ lines) {
    if (lines.length === 0) return;
    if (lines.length > kLinesRead) lines = [...lines.slice(0, kLinesRead), kTooMuchOutput];
    const item = document.createElement('p');
    item.textContent = lines.join('\n');
    this.region.append(item);
    let size = this.region.textContent?.length ?? 0;
    for (let first = this.region.firstElementChild; first !== null && size > kRegionCharacters &&
      this.region.childElementCount > 1; first = this.region.firstElementChild) {
      size -= first.textContent?.length ?? 0;
      first.remove();
    }
  }
}
