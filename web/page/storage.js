// The page's settings kept in the browser (localStorage), where the browser
// lets it keep them: a private window or a refused storage keeps them for
// the visit only.

/** The page's storage, or null where the browser refuses it (a site whose
 * data it does not keep). */
export function localStore() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The value kept under `key`, or null. */
export function stored(/** @type {string} */ key) {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null; // no storage for this page
  }
}

/** Keeps `value` under `key`, where it can. */
export function store(/** @type {string} */ key, /** @type {string} */ value) {
  try {
    localStore()?.setItem(key, value);
  } catch {
    // kept for this visit only
  }
}
