// The page's status line: the page's notices, and before them, while a matrix
// run goes on, the run's progress as the terminal shows it, in the words of
// the native console's progress line (rules.js gives them).

/** @typedef {import('./rules.js').Progress} Progress */

export class StatusLine {
  /** `element` is the status line, a polite live region. */
  constructor(/** @type {HTMLElement} */ element) {
    this.element = element;
    this.notice = '';
    /** @type {Progress | null} the words of the progress, once loaded */
    this.progress = null;
    /** @type {{total: number, frames: number, began: number,
     *   timer: ReturnType<typeof setTimeout> | undefined} | null}
     * the run going on */
    this.run = null;
  }

  /** Shows `text`, after the progress of the run going on if there is one. */
  say(/** @type {string} */ text) {
    this.notice = text;
    if (this.run === null) this.element.textContent = text;
  }

  /** A run of `total` frames begins, its first frame not yet shown. */
  runBegins(/** @type {number} */ total) {
    this.runEnds();
    if (this.progress === null) return;
    this.run = { total, frames: 0, began: performance.now(), timer: undefined };
    this.run.timer = setTimeout(() => this.draw(), this.progress.firstShow);
  }

  /** The terminal has shown `frames` frames of the run. */
  shown(/** @type {number} */ frames) {
    if (this.run !== null) this.run.frames = frames;
  }

  /** The run has ended: the notice comes back, and nothing of the run. */
  runEnds() {
    if (this.run === null) return;
    clearTimeout(this.run.timer);
    this.run = null;
    this.element.removeAttribute('aria-busy');
    this.element.textContent = this.notice;
  }

  draw() {
    const { run, progress } = this;
    if (run === null || progress === null) return;
    // A screen reader is not read the progress at each redraw: the line is
    // busy until the run ends.
    this.element.setAttribute('aria-busy', 'true');
    const text = progress.text(run.frames, run.total, (performance.now() - run.began) / 1000);
    // A notice that came during the run (the saved output cut) stays in view.
    this.element.textContent = this.notice === '' ? text : `${text} ${this.notice}`;
    run.timer = setTimeout(() => this.draw(), progress.redraw);
  }
}
