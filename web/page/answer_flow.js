// What the console answers, on its way to the terminal: each `out` message
// of its worker is split at the marks where the console took a line typed,
// and each line's echo is drawn there, once the output before it is on the
// screen, so that a paste reads as a terminal shows it, answer after line.
// The lines taken go to the history in one step. The worker is told how far
// it may write on as the terminal shows the output, every piece of it, and
// once the terminal has shown the message's bytes, with a matrix run's
// frame count and last frame for the status line and the picture.

import { kPieceBytes } from './output_queue.js';

/** Ends any escape sequence that raw frames may have left the terminal in,
 * which would swallow what follows; CAN does nothing else. */
export const kCancel = '\x18';

/** The share of the console's window shown before the worker is told,
 * unless a message ends first, and a piece at the least: a run's worker
 * writes on while the rest of its message is being shown, and hears soon
 * enough once half of its window is free; a paste's answers, many lines to
 * a message, still cost one acknowledgement a message (each message costs
 * the thread that shows the output). */
const kAcknowledgedShare = 1 / 8;

/**
 * What the answers need of the page.
 * @typedef {object} AnswerParts
 * @property {Pick<import('./output_queue.js').OutputQueue, 'show' | 'whenShown' | 'ahead'>} output
 *   what the terminal is handed, in order
 * @property {{output(bytes: Uint8Array): void, answered(): void}} announcer
 *   the screen reader's: the output, and each answer to a line
 * @property {Pick<import('./input/typing.js').Typing, 'read' | 'echo'>} typing
 *   the lines typed and not yet read, and their echo
 * @property {() => number} column the terminal cursor's column
 * @property {(lines: string[]) => void} keep the lines read, for the history
 * @property {(size: number, window: number) => void} acknowledge tells the
 *   worker that `size` bytes are shown, and how much it may have unshown
 * @property {(frames: number, frame: Uint8Array) => void} frameShown a run's
 *   whole frames so far and its last, shown
 */

export class AnswerFlow {
  constructor(/** @type {AnswerParts} */ parts) {
    this.parts = parts;
    /** Output bytes shown and not yet acknowledged. */
    this.unacknowledged = 0;
  }

  /** Takes an `out` message of the worker. */
  take(/** @type {import('../common/protocol.js').OutMessage} */ message) {
    const { output, announcer, typing } = this.parts;
    const { shown } = message;
    let from = 0;
    /** @type {string[]} */
    const read = [];
    for (const at of message.reads) {
      this.show(shown.subarray(from, at));
      from = at;
      announcer.answered();
      const { line, keys } = typing.read();
      if (line !== null) read.push(line.slice(0, -1));
      if (keys !== null) output.whenShown(() => kCancel + typing.echo(keys, this.parts.column()));
    }
    // A paste's lines are kept at once, not one storage write a line.
    if (read.length > 0) this.parts.keep(read);
    const acknowledge = () => {
      this.acknowledge();
      if (message.frame !== undefined) this.parts.frameShown(message.frames ?? 0, message.frame);
    };
    if (from < shown.length) {
      this.show(shown.subarray(from), acknowledge);
    } else {
      output.whenShown(() => {
        acknowledge();
        return undefined;
      });
    }
  }

  /** Queues output bytes for the terminal, and for the announcements;
   * `onShown` runs once they are shown. */
  show(/** @type {Uint8Array} */ bytes, /** @type {(() => void) | null} */ onShown = null) {
    if (bytes.length === 0) return;
    this.parts.announcer.output(bytes);
    for (let at = 0; at < bytes.length; at += kPieceBytes) {
      const piece = bytes.subarray(at, at + kPieceBytes);
      const last = at + kPieceBytes >= bytes.length;
      this.parts.output.show(piece, () => {
        this.unacknowledged += piece.length;
        const due = Math.max(kPieceBytes, this.parts.output.ahead() * kAcknowledgedShare);
        if (this.unacknowledged >= due) this.acknowledge();
        if (last) onShown?.();
      });
    }
  }

  /** Tells the worker of the output shown since it was last told. */
  acknowledge() {
    if (this.unacknowledged === 0) return;
    this.parts.acknowledge(this.unacknowledged, this.parts.output.ahead());
    this.unacknowledged = 0;
  }
}
