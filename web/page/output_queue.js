// What the page hands its terminal, in order: output bytes, the line
// editor's text, and actions that must wait until everything before them is
// on the screen (the echo of a line, where the cursor then is, decides how
// it is drawn). At most a few writes are in the terminal at a time; the rest
// waits here, and the console's worker waits once too much is unshown.

import { Queue } from '../common/queue.js';

/** Writes handed to the terminal and not yet parsed. */
const kWritesInTerminal = 8;
/** The most output bytes in one write. The terminal keeps the writes it has
 * parsed for a while (xterm.js lets go of them some fifty at a time), and
 * with them every byte they hold: output goes to it in pieces of this size,
 * views of the same bytes, so that what it keeps stays small. */
export const kPieceBytes = 32 * 1024;
/** How much output the console may have ahead of the screen, in time at the
 * rate the terminal parses it: the terminal parses in slices of about 12 ms
 * and must not run dry within one, and a Ctrl-C's message waits behind it. */
const kAheadMilliseconds = 25;
const kLeastAhead = 256 * 1024;
export const kMostAhead = 4 * 1024 * 1024;
/** The rate is measured anew over each 20 ms of parsing, a slice or two:
 * the terminal's code speeds up as the browser compiles it, and a run's
 * window follows it soon. */
const kRatePeriod = 20;
/** Writes shorter than this are left out of the rate: a line's answer or an
 * echo costs the terminal more a byte than a run's output, whose rate is the
 * one the window is for. */
const kLeastMeasured = kPieceBytes / 2;

/** @typedef {string | Uint8Array} Data */
/** @typedef {{write(data: Data, callback: () => void): void}} WritableTerminal */
/**
 * @typedef {{data: Data, onShown: (() => void) | null} |
 *   {action: () => Data | void}} Item
 */

export class OutputQueue {
  /** `terminal` parses each write, then calls its callback; `now()` is the
   * time in milliseconds. */
  constructor(/** @type {WritableTerminal} */ terminal, now = () => performance.now()) {
    this.terminal = terminal;
    this.now = now;
    /** @type {Queue<Item>} */
    this.items = new Queue();
    this.inTerminal = 0;
    /** Whether the terminal is held from taking anything more. */
    this.held = false;
    // The terminal's rate: the bytes it parsed over the time it had
    // something to parse.
    this.busySince = 0;
    this.busy = 0;
    this.parsed = 0;
    this.perMillisecond = 0;
    /** The time the terminal had nothing to parse, in ms, since the page
     * began. */
    this.idle = 0;
    this.idleSince = now();
  }

  /** Queues `data`; `onShown` runs once the terminal has parsed it. */
  show(/** @type {Data} */ data, /** @type {(() => void) | null} */ onShown = null) {
    if (typeof data === 'string' || data.length <= kPieceBytes) {
      this.items.push({ data, onShown });
    } else {
      for (let at = 0; at < data.length; at += kPieceBytes) {
        const end = Math.min(at + kPieceBytes, data.length);
        this.items.push({ data: data.subarray(at, end), onShown: end === data.length ? onShown : null });
      }
    }
    this.pump();
  }

  /** Runs `action` once everything queued before it is on the screen; what
   * it returns, if anything, is shown before what was queued after it. */
  whenShown(/** @type {() => Data | void} */ action) {
    this.items.push({ action });
    this.pump();
  }

  /** Holds the terminal from taking anything more, as a terminal slow to
   * show would be, until the function returned is called. */
  hold() {
    this.held = true;
    return () => {
      this.held = false;
      this.pump();
    };
  }

  pump() {
    while (this.items.length > 0 && !this.held) {
      const item = /** @type {Item} */ (this.items.peek());
      let data;
      let onShown = null;
      if ('action' in item) {
        if (this.inTerminal > 0) return;
        this.items.shift();
        data = item.action();
        if (data === undefined || data === '') continue;
      } else {
        if (this.inTerminal >= kWritesInTerminal) return;
        this.items.shift();
        ({ data, onShown } = item);
      }
      this.write(data, onShown);
    }
  }

  write(/** @type {Data} */ data, /** @type {(() => void) | null} */ onShown) {
    if (this.inTerminal === 0) {
      const now = this.now();
      this.idle += now - this.idleSince;
      this.busySince = now;
    }
    this.inTerminal += 1;
    this.terminal.write(data, () => {
      this.inTerminal -= 1;
      this.measure(data.length);
      onShown?.();
      this.pump();
    });
  }

  measure(/** @type {number} */ size) {
    const now = this.now();
    if (size >= kLeastMeasured) {
      this.parsed += size;
      this.busy += now - this.busySince;
    }
    this.busySince = now;
    if (this.inTerminal === 0) this.idleSince = now;
    if (this.busy >= kRatePeriod) {
      this.perMillisecond = this.parsed / this.busy;
      this.busy = 0;
      this.parsed = 0;
    }
  }

  /** How much output the console may have ahead of the screen. */
  ahead() {
    const bytes = this.perMillisecond * kAheadMilliseconds;
    return Math.min(kMostAhead, Math.max(kLeastAhead, Math.round(bytes)));
  }

  /** The time, in ms, that the terminal has had nothing to parse. */
  idleTime() {
    return this.inTerminal > 0 ? this.idle : this.idle + this.now() - this.idleSince;
  }
}
