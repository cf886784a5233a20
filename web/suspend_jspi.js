// How the program waits where the browser has WebAssembly's JavaScript
// Promise Integration (belvrand.wasm): an import that returns a Promise
// suspends the program's stack until the promise settles, and the worker
// answers its messages meanwhile.

/** The import `hostFunction`, which may return a Promise of its result. */
export function suspending(hostFunction) {
  return new WebAssembly.Suspending(hostFunction);
}

/** Runs the program: resolves when _start returns, rejects with what it
 * throws. */
export function start(instance) {
  return WebAssembly.promising(instance.exports._start)();
}
