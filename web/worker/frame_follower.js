// The frames of a matrix run, followed in the run's output: the program
// writes them back to back, 256 bytes each, in writes of any size, and the
// page's picture wants the last whole one.

/** The bytes of one frame. */
export const kFrameBytes = 256;

export class FrameFollower {
  constructor() {
    /** The frames that the next run writes, unless it is stopped. */
    this.total = 0;
    /** Whether a run goes on: its writes hold its frames and nothing else. */
    this.following = false;
    /** The run's bytes so far. */
    this.bytes = 0;
    /** The first bytes of the frame being written. */
    this.partial = new Uint8Array(kFrameBytes);
    /** @type {Uint8Array | null} the last whole frame not yet taken */
    this.last = null;
  }

  begin() {
    this.bytes = 0;
    this.last = null;
    this.following = true;
  }

  end() {
    this.following = false;
  }

  /** Takes the next bytes of the run's output. */
  add(/** @type {Uint8Array} */ bytes) {
    const before = this.bytes;
    this.bytes += bytes.length;
    const partialSize = this.bytes % kFrameBytes;
    const wholeEnd = this.bytes - partialSize;
    if (wholeEnd > before) {
      // A frame ends in these bytes: keep the last one, which may have begun
      // in an earlier write.
      const endAt = wholeEnd - before;
      const frame = new Uint8Array(kFrameBytes);
      if (endAt >= kFrameBytes) {
        frame.set(bytes.subarray(endAt - kFrameBytes, endAt));
      } else {
        frame.set(this.partial.subarray(0, kFrameBytes - endAt));
        frame.set(bytes.subarray(0, endAt), kFrameBytes - endAt);
      }
      this.last = frame;
      this.partial.set(bytes.subarray(bytes.length - partialSize));
    } else {
      this.partial.set(bytes, before % kFrameBytes);
    }
  }

  /** The whole frames written so far. */
  get whole() {
    return Math.floor(this.bytes / kFrameBytes);
  }

  /** The last whole frame since the last call, or null. */
  takeLast() {
    const frame = this.last;
    this.last = null;
    return frame;
  }
}
