// The console's output on its way from the worker to the page's terminal:
// the bytes as a terminal shows them, gathered into batches with the marks of
// the lines read among them, and the flow control that keeps the terminal
// from being handed more than it shows soon.

/** The most shown bytes posted to the page at a time. */
export const kBatchBytes = 256 * 1024;
/** The least batch posted while the page has little of the program's
 * output left to show: its terminal starts on it at once, and the batches
 * that follow grow to kBatchBytes as the page holds more. */
const kLeastBatchBytes = 32 * 1024;
/** What the program may have unshown before the page first says. */
const kFirstWindow = 128 * 1024;

/** The bytes as a terminal shows them: each "\n" with a carriage return
 * before it, as a line discipline's output processing adds. */
export function asShown(/** @type {Uint8Array} */ bytes) {
  let lineEnds = 0;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) lineEnds += 1;
  if (lineEnds === 0) return bytes;
  const shown = new Uint8Array(bytes.length + lineEnds);
  let to = 0;
  let from = 0;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) {
    shown.set(bytes.subarray(from, i), to);
    to += i - from;
    shown[to] = 13;
    shown[to + 1] = 10;
    to += 2;
    from = i + 1;
  }
  shown.set(bytes.subarray(from), to);
  return shown;
}

export class OutputFlow {
  constructor() {
    /** Bytes handed to the page and not yet shown, past which a write
     * waits until half of them are shown. The page sets it from the rate at
     * which its terminal parses: enough to keep it busy, little enough that
     * a Ctrl-C's answer comes soon after the key. */
    this.window = kFirstWindow;
    /** Shown bytes batched or posted, and not yet acknowledged. */
    this.unshown = 0;
    /** @type {Uint8Array[]} the batch, not yet posted */
    this.parts = [];
    this.size = 0;
    /** @type {number[]} where, in the batch, the program took a line */
    this.reads = [];
  }

  /** Adds output bytes, as shown, to the batch. */
  add(/** @type {Uint8Array} */ shown) {
    this.parts.push(shown);
    this.size += shown.length;
    this.unshown += shown.length;
  }

  /** The program takes the next line typed: its echo goes here. */
  markRead() {
    this.reads.push(this.size);
  }

  /** Whether the batch should go now: once it is as large as one message
   * takes, or as large as what the page has yet to show (kLeastBatchBytes
   * at the least), so that a terminal that has shown everything waits no
   * longer than the program takes to write that much. */
  get full() {
    const posted = this.unshown - this.size;
    return this.size >= Math.min(kBatchBytes, Math.max(kLeastBatchBytes, posted));
  }

  /** Whether the program must wait until the terminal shows more. */
  get tooFarAhead() {
    return this.unshown > this.window;
  }

  /** Takes the batch: its bytes in one array and its marks, or null when it
   * holds neither. */
  take() {
    if (this.size === 0 && this.reads.length === 0) return null;
    // Always a copy: the parts may be the very bytes that the saved output
    // keeps, and the batch's buffer moves to the page.
    const shown = new Uint8Array(this.size);
    let at = 0;
    for (const part of this.parts) {
      shown.set(part, at);
      at += part.length;
    }
    const batch = { shown, reads: this.reads };
    this.parts = [];
    this.size = 0;
    this.reads = [];
    return batch;
  }

  /** The terminal has shown `size` bytes, and the program may have `window`
   * unshown from now on. Returns whether a write waiting for the terminal
   * may go on: once half of the window is free. */
  acknowledge(/** @type {number} */ size, /** @type {number} */ window) {
    this.unshown -= size;
    this.window = window;
    return this.unshown <= this.window / 2;
  }
}
