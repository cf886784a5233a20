// The page's settings kept in the browser (localStorage), where the browser
// lets it keep them: a private window or a refused storage keeps them for
// the visit only.

/** The value kept under `key`, or null. */
export function stored(/** @type {string} */ key) {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null; // no storage for this page
  }
}

/** Keeps `value` under `key`, where it can. */
export function store(/** @type {string} */ key, /** @type {string} */ value) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // kept for this visit only
  }
}
