// The page's status line: the page's notices, and before them, while a matrix
// run goes on, the run's progress as the terminal shows it, in the words of
// the native console's progress line.

/** A run that ends sooner shows no progress at all. */
const kFirstShowMilliseconds = 500;
/** The progress is drawn again at most five times a second. */
const kRedrawMilliseconds = 200;

/** A time left of `seconds` (whole, rounded up), as the progress says it.
 * The minutes are rounded up, so that an hour less a few seconds is
 * "1 h 0 min". */
function timeLeft(seconds) {
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

/** The progress of a run of `total` frames with `frames` shown after
 * `elapsed` milliseconds. */
export function progressText(frames, total, elapsed) {
  const share = total === 0 ? 0 : Math.floor((100 * frames) / total);
  const bytesPerSecond = elapsed > 0 ? (frames * 256 * 1000) / elapsed : 0;
  const rate = Math.floor(bytesPerSecond / 1e6);
  const left =
    frames === 0 || bytesPerSecond === 0
      ? '?'
      : timeLeft(Math.ceil(((total - frames) * 256) / bytesPerSecond));
  return (
    `Animation : ${frames} / ${total} images (${share} %), ${rate} Mo/s, ` +
    `reste ${left}. Ctrl-C pour interrompre.`
  );
}

export class StatusLine {
  /** `element` is the status line, a polite live region. */
  constructor(element) {
    this.element = element;
    this.notice = '';
    this.run = null; // {total, frames, began, timer} while a run goes on
  }

  /** Shows `text`, after the progress of the run going on if there is one. */
  say(text) {
    this.notice = text;
    if (this.run === null) this.element.textContent = text;
  }

  /** A run of `total` frames begins, its first frame not yet shown. */
  runBegins(total) {
    this.runEnds();
    this.run = { total, frames: 0, began: performance.now(), timer: 0 };
    this.run.timer = setTimeout(() => this.draw(), kFirstShowMilliseconds);
  }

  /** The terminal has shown `frames` frames of the run. */
  shown(frames) {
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
    const { run } = this;
    // A screen reader is not read the progress at each redraw: the line is
    // busy until the run ends.
    this.element.setAttribute('aria-busy', 'true');
    const progress = progressText(run.frames, run.total, performance.now() - run.began);
    // A notice that came during the run (the saved output cut) stays in view.
    this.element.textContent = this.notice === '' ? progress : `${progress} ${this.notice}`;
    run.timer = setTimeout(() => this.draw(), kRedrawMilliseconds);
  }
}
