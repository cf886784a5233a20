// How the program waits where the browser has WebAssembly's JavaScript
// Promise Integration (belvrand.wasm): an import that returns a Promise
// suspends the program's stack until the promise settles, and the worker
// answers its messages meanwhile.

/** What JSPI adds to WebAssembly's namespace.
 * @typedef {{Suspending: new (fn: Function) => Function,
 *   promising: (fn: Function) => () => Promise<unknown>}} Jspi */
const jspi = /** @type {Jspi} */ (/** @type {unknown} */ (WebAssembly));

/** The import `hostFunction`, which may return a Promise of its result.
 * @param {(...args: any[]) => unknown} hostFunction
 * @returns {Function} */
export function suspending(hostFunction) {
  return new jspi.Suspending(hostFunction);
}

/** Runs the program: resolves when _start returns, rejects with what it
 * throws. */
export function start(/** @type {WebAssembly.Instance} */ instance) {
  return jspi.promising(/** @type {Function} */ (instance.exports._start))();
}
