// The one way the page's tests and benchmark wait: a condition polled until
// it holds, within a limit of its own, and a failure that says what was
// awaited and what was seen instead. Each look is bounded too, so a driver
// that stops answering fails the wait as a page that never gets there does.

/** Resolves after `ms` milliseconds. */
export function sleep(/** @type {number} */ ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** What a look gives when it does not come within `ms`. */
const kNoAnswer = Symbol('no answer');

/**
 * `promise`, or kNoAnswer after `ms` milliseconds.
 * @template T
 * @param {Promise<T>} promise
 * @param {number} ms
 * @returns {Promise<T | typeof kNoAnswer>}
 */
async function within(promise, ms) {
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(kNoAnswer), Math.max(0, ms));
  });
  try {
    return await Promise.race([promise, /** @type {Promise<typeof kNoAnswer>} */ (late)]);
  } finally {
    clearTimeout(timer);
  }
}

/** The longest that the description of a failure may take. */
const kDescribeMilliseconds = 3000;

/**
 * Calls `ready` every `interval` ms until it gives a true value, which it
 * returns. After `timeout` ms, throws an Error that says `what` was awaited
 * and, from `seen()`, what there was instead.
 * @template T
 * @param {() => T | Promise<T>} ready
 * @param {{timeout: number, interval?: number, what: string, seen?: () => string | Promise<string>}} options
 * @returns {Promise<NonNullable<T>>}
 */
export async function poll(ready, { timeout, interval = 20, what, seen = () => '' }) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await within(Promise.resolve().then(ready), deadline - Date.now());
    if (value === kNoAnswer) {
      throw new Error(`waited ${timeout} ms for ${what}, and the last look did not answer`);
    }
    if (value) return /** @type {NonNullable<T>} */ (value);
    if (Date.now() >= deadline) {
      const described = await within(Promise.resolve().then(seen), kDescribeMilliseconds).catch(
        (/** @type {unknown} */ error) => `(what there was could not be seen: ${error})`,
      );
      const instead = described === kNoAnswer ? '(what there was could not be seen in time)' : described;
      throw new Error(`waited ${timeout} ms for ${what}${instead ? `; ${instead}` : ''}`);
    }
    await sleep(Math.min(interval, Math.max(0, deadline - Date.now())));
  }
}
