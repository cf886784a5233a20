// The page's Trusted Types policy: the page's Content Security Policy
// (index.html) requires a trusted address for any script that the page
// starts, and this policy trusts the page's own two alone, the console's
// worker and the service worker, at the page's origin and in its folder.
// A browser without Trusted Types gets the same check, and the address.

/** The scripts of the page's folder that the page starts. */
const kOwnScripts = ['worker/worker.js', 'service_worker.js'];

/** The policy's name, which the page's policy names. */
const kPolicyName = 'belvrand';

/** `address` resolved against the page, if it is one of the page's own
 * scripts (any query kept: the worker's names its build); else it throws. */
function ownScript(/** @type {string} */ address) {
  const url = new URL(address, document.baseURI);
  const file = new URL(url.href);
  file.search = '';
  file.hash = '';
  if (!kOwnScripts.some((script) => new URL(script, document.baseURI).href === file.href)) {
    throw new TypeError(`la page ne lance pas ce script : ${url.href}`);
  }
  return url.href;
}

/** @type {TrustedTypePolicy | null} made at its first use */
let policy = null;

/** The address of one of the page's own scripts, `address`, as a worker or
 * the service worker's registration takes it: a TrustedScriptURL where the
 * browser has Trusted Types. Any other script throws. */
export function scriptUrl(/** @type {string | URL} */ address) {
  const types = window.trustedTypes;
  if (types === undefined) return ownScript(String(address));
  policy ??= types.createPolicy(kPolicyName, { createScriptURL: ownScript });
  return /** @type {string} */ (/** @type {unknown} */ (policy.createScriptURL(String(address))));
}
