// The program's standard streams, as the WASI host hands them its reads and
// writes. A write goes to the page in batches, as the terminal shows it,
// and suspends the program while the terminal is too far behind; a read
// takes the next line typed, or suspends the program until one comes. A
// program that computes long, or reads lines typed ahead, still yields to
// the worker's messages every few milliseconds, so that Ctrl-C gets in.

import { ERRNO_SUCCESS } from './wasi_host.js';
import { asShown } from './output_flow.js';

/** The longest the program computes without letting this worker read its
 * messages, in milliseconds: a run that the terminal keeps up with still
 * lets Ctrl-C in. */
export const kYieldInterval = 20;

/** A macrotask later, when messages that came meanwhile have been handled. */
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(undefined);
    channel.port2.postMessage(null);
  });
}

/**
 * What the streams need of the worker.
 * @typedef {object} StreamParts
 * @property {(message: import('../common/protocol.js').ToPage, transfer?: Transferable[]) => void} post
 *   posts a message to the page
 * @property {import('./typed_lines.js').TypedLines} input the lines typed
 * @property {import('./output_flow.js').OutputFlow} flow the output's flow
 * @property {import('./saved_output.js').SavedOutput} saved the output kept
 *   for the save button
 * @property {import('./frame_follower.js').FrameFollower} frames a run's frames
 * @property {() => number} [now] the clock, in milliseconds
 * @property {() => Promise<unknown>} [later] resolves once the worker has
 *   handled the messages that came meanwhile
 */

export class ProgramStreams {
  constructor(/** @type {StreamParts} */ { post, input, flow, saved, frames, now = () => performance.now(), later = nextTask }) {
    this.post = post;
    this.input = input;
    this.flow = flow;
    this.saved = saved;
    this.frames = frames;
    this.now = now;
    this.later = later;
    /** The program has ended: nothing it waits for resumes it. */
    this.ended = false;
    /** Resumes the read that waits for a line. @type {(() => void) | null} */
    this.resumeRead = null;
    /** Resumes the write that waits for the terminal. @type {(() => void) | null} */
    this.resumeWrite = null;
    this.lastYield = now();
    /** The streams that the WASI host hands the program's reads and writes.
     * @type {import('./wasi_host.js').Streams} */
    this.streams = {
      write: (fd, bytes) => this.write(fd, bytes),
      read: (room) => this.read(room),
    };
  }

  /** The program starts computing now. */
  started() {
    this.lastYield = this.now();
  }

  /** Posts the output batched, with the marks of the lines read in it and,
   * during a run, its last whole frame. Output goes in batches, up to
   * kBatchBytes at a time and whenever the program is about to wait, so
   * that the page has fewer, larger writes to hand its terminal. */
  postShown() {
    const batch = this.flow.take();
    if (batch === null) return;
    /** @type {import('../common/protocol.js').OutMessage} */
    const message = { type: 'out', shown: batch.shown, kept: this.saved.size, reads: batch.reads };
    const frame = this.frames.following ? this.frames.takeLast() : null;
    if (frame !== null) {
      message.frames = this.frames.whole;
      message.frame = frame;
    }
    this.post(message, [batch.shown.buffer]);
  }

  /** Lets the page's messages in when the program has computed long enough.
   * @returns {Promise<number> | null} */
  yieldIfDue() {
    if (this.now() - this.lastYield <= kYieldInterval) return null;
    this.postShown();
    return this.later().then(() => {
      this.lastYield = this.now();
      // A second Ctrl-C may have ended the program meanwhile: it stays where
      // it is, and does nothing more.
      return this.ended ? new Promise(() => {}) : ERRNO_SUCCESS;
    });
  }

  /** The program writes `bytes` to standard output (1) or error (2).
   * @returns {number | Promise<number>} */
  write(/** @type {1 | 2} */ fd, /** @type {Uint8Array} */ bytes) {
    const shown = asShown(bytes);
    if (fd === 2) {
      this.postShown();
      this.post({ type: 'err', shown }, [shown.buffer]);
      return ERRNO_SUCCESS;
    }
    if (this.saved.add(bytes)) this.post({ type: 'cut', limit: this.saved.limit });
    if (this.frames.following) this.frames.add(bytes);
    this.flow.add(shown);
    if (this.flow.full) this.postShown();
    if (this.flow.tooFarAhead) {
      this.postShown();
      return new Promise((resolve) => {
        this.resumeWrite = () => resolve(ERRNO_SUCCESS);
      });
    }
    return this.yieldIfDue() ?? ERRNO_SUCCESS;
  }

  /** The program reads at most `room` bytes of standard input.
   * @returns {Uint8Array | Promise<Uint8Array>} */
  read(/** @type {number} */ room) {
    const take = () => {
      const { bytes, begins } = this.input.read(room);
      if (begins) this.flow.markRead();
      return bytes;
    };
    if (!this.input.wouldWait) {
      // Lines typed ahead are read without a message to the page, so the
      // page's Ctrl-C must still get in; it may drop them meanwhile.
      const later = this.yieldIfDue();
      return later === null ? take() : later.then(() => this.read(room));
    }
    this.postShown();
    this.post({ type: 'read', begun: this.input.begun });
    return new Promise((resolve) => {
      this.resumeRead = () => resolve(take());
    });
  }

  /** Resumes the read waiting for a line, now that one has come. */
  lineCame() {
    const resume = this.resumeRead;
    this.resumeRead = null;
    resume?.();
  }

  /** The terminal has shown `size` bytes, and the program may have `window`
   * unshown: resumes the write that waits, if it may go on. */
  acknowledged(/** @type {number} */ size, /** @type {number} */ window) {
    if (this.flow.acknowledge(size, window) && this.resumeWrite !== null) {
      const resume = this.resumeWrite;
      this.resumeWrite = null;
      this.lastYield = this.now();
      resume();
    }
  }

  /** The program has ended: what it wrote goes to the page, and nothing it
   * waits for resumes it. */
  end() {
    this.ended = true;
    this.resumeRead = this.resumeWrite = null;
    this.postShown();
  }
}
