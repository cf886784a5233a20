// Ctrl-C in the console's worker, as SIGINT is to the native console at a
// terminal: outside a matrix run it stops nothing (the worker drops what was
// typed ahead, whatever the run); during a run, the first asks the run to
// stop, through the flag that the program checks at each frame, and a second
// before the run has stopped ends the program.

/** What a Ctrl-C does: nothing to the program, ask the run to stop, or end
 * the program.
 * @typedef {'nothing' | 'stop-run' | 'end'} InterruptAction */

export class Interrupts {
  /** `memory()` is the program's memory, once it runs. */
  constructor(/** @type {() => WebAssembly.Memory | null} */ memory) {
    this.memory = memory;
    /** @type {number | null} where the program keeps its flag */
    this.flag = null;
    this.running = false;
    /** How many Ctrl-C came during this run. */
    this.inRun = 0;
  }

  /** The program's flag is the 32-bit integer at `address` of its memory. */
  flagAt(/** @type {number} */ address) {
    this.flag = address;
  }

  runBegins() {
    this.running = true;
    this.inRun = 0;
  }

  runEnds() {
    this.running = false;
  }

  /** Ctrl-C: sets the program's flag for the first of a run, and returns
   * what the key does.
   * @returns {InterruptAction} */
  interrupt() {
    const memory = this.memory();
    if (this.flag === null || memory === null || !this.running) return 'nothing';
    this.inRun += 1;
    if (this.inRun > 1) return 'end';
    new Int32Array(memory.buffer, this.flag, 1)[0] = 1;
    return 'stop-run';
  }
}
