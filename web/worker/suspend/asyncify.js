// How the program waits in browsers without WebAssembly's JavaScript Promise
// Integration (belvrand-asyncify.wasm, made by binaryen's asyncify): an
// import that returns a Promise unwinds the program's stack into a buffer
// and returns to the worker; once the promise settles, _start is called
// again and rewinds the stack from that buffer, down to the same import,
// which then returns the promised result.

// asyncify_get_state()'s answers.
const kUnwinding = 1;
const kRewinding = 2;

/** The pages of memory that hold the unwound stack. */
const kStackPages = 1;

/**
 * The program's exports that asyncify adds, and those it had.
 * @typedef {object} AsyncifiedExports
 * @property {WebAssembly.Memory} memory
 * @property {() => void} _start
 * @property {() => number} asyncify_get_state
 * @property {(data: number) => void} asyncify_start_unwind
 * @property {() => void} asyncify_stop_unwind
 * @property {(data: number) => void} asyncify_start_rewind
 * @property {() => void} asyncify_stop_rewind
 */

/** @type {AsyncifiedExports | null} the instance's exports */
let program = null;
let stackData = 0;   // the address of asyncify's {next, end} pair
/** @type {Promise<unknown> | null} the promise that the import returned */
let pending = null;
/** @type {unknown} what it settled to, for the rewound import */
let result;

/** The import `hostFunction`, which may return a Promise of its result.
 * @param {(...args: any[]) => unknown} hostFunction
 * @returns {(...args: any[]) => unknown} */
export function suspending(hostFunction) {
  return (...args) => {
    if (program === null) throw new Error("le programme n'a pas démarré");
    if (program.asyncify_get_state() === kRewinding) {
      // The import's call again, at the end of the rewind.
      program.asyncify_stop_rewind();
      const value = result;
      result = undefined;
      return value;
    }
    const value = hostFunction(...args);
    if (!(value instanceof Promise)) return value;
    pending = value;
    program.asyncify_start_unwind(stackData);
    return 0;  // unused: the program unwinds from here
  };
}

/** Runs the program: resolves when _start returns, rejects with what it
 * throws. A program that waits for a promise never settled stays suspended. */
export async function start(/** @type {WebAssembly.Instance} */ instance) {
  program = /** @type {AsyncifiedExports} */ (/** @type {unknown} */ (instance.exports));
  // Memory that the program never uses: pages grown before it starts, past
  // everything it has. Its own allocations grow the memory further.
  const base = program.memory.grow(kStackPages) * 65536;
  stackData = base;
  const pair = new Uint32Array(program.memory.buffer, base, 2);
  pair[0] = base + 8;
  pair[1] = base + kStackPages * 65536;
  for (;;) {
    program._start();
    if (program.asyncify_get_state() !== kUnwinding) return;
    program.asyncify_stop_unwind();
    result = await pending;
    pending = null;
    // The pair is left as the unwind left it: the rewind reads the stack
    // back from where the unwind ended.
    program.asyncify_start_rewind(stackData);
  }
}
