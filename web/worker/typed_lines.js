// Standard input in the console's worker: the lines typed at the page, kept
// until the program reads them. As a terminal's line discipline does, one
// read takes at most one line, so that the program answers a line before it
// sees the next; a line longer than the read takes several reads.

const kNewline = 10;

export class TypedLines {
  constructor() {
    /** @type {Uint8Array[]} whole lines not yet begun, from `next` on */
    this.lines = [];
    this.next = 0;
    /** @type {Uint8Array} the rest of the line being read */
    this.current = new Uint8Array(0);
    /** Whether the end of input comes after the lines kept. */
    this.endAfter = false;
    /** Whether the program has reached the end of input. */
    this.ended = false;
    /** How many lines the program has begun, the end of input counting as
     * one: one for each read that `begins`. */
    this.begun = 0;
  }

  /** Keeps `bytes`, whole lines each ending in "\n". */
  add(/** @type {Uint8Array} */ bytes) {
    let from = 0;
    for (let at = bytes.indexOf(kNewline); at !== -1; at = bytes.indexOf(kNewline, from)) {
      this.lines.push(bytes.subarray(from, at + 1));
      from = at + 1;
    }
    if (from !== bytes.length) throw new Error('une ligne tapée sans sa fin');
  }

  /** The end of input, once the lines kept are read. */
  end() {
    this.endAfter = true;
  }

  /** Drops the lines and the end not yet begun, as a terminal's interrupt
   * key flushes its input; the rest of a line being read stays. Returns how
   * many lines went. */
  drop() {
    const dropped = this.lines.length - this.next;
    this.lines = [];
    this.next = 0;
    this.endAfter = false;
    return dropped;
  }

  /** Whether a read would have to wait: nothing typed is left to read. */
  get wouldWait() {
    return this.current.length === 0 && this.next === this.lines.length && !this.endAfter && !this.ended;
  }

  /** What a read of at most `room` bytes takes, never empty: `bytes` (no
   * bytes at the end of input), and `begins`, whether it begins a line or
   * reaches the end of input, where the page draws what was typed. */
  read(/** @type {number} */ room) {
    let begins = false;
    if (this.current.length === 0) {
      if (this.next < this.lines.length) {
        this.current = this.lines[this.next];
        this.next += 1;
        if (this.next > 1024 && this.next * 2 > this.lines.length) {
          this.lines = this.lines.slice(this.next);
          this.next = 0;
        }
        begins = true;
      } else if (this.endAfter) {
        this.endAfter = false;
        this.ended = true;
        begins = true;
      }
      if (begins) this.begun += 1;
    }
    const bytes = this.current.subarray(0, room);
    this.current = this.current.subarray(bytes.length);
    return { bytes, begins };
  }
}
