// The page's start: which of the console's two builds this browser runs, the
// first console's worker with its program, and the rules fetched and
// compiled. belvrand.wasm suspends through WebAssembly's JavaScript Promise
// Integration (JSPI); belvrand-asyncify.wasm, for browsers without it,
// through binaryen's asyncify. The choice goes by what the browser has,
// never by its name.

import { kProgramFiles } from '../common/protocol.js';
import { ConsoleWorker } from './console_worker.js';
import { loadRules } from './rules.js';

/** @typedef {import('../common/protocol.js').Build} Build */
const kCannotRun = 'Ce navigateur ne peut pas faire tourner la console';
const kNoJspi = "il lui manque l'intégration des promesses de WebAssembly (JSPI)";

/** A start that cannot be: its French message says why. */
export class Refusal extends Error {}

/** Whether `wasm` (the browser's WebAssembly) has JSPI. */
export function hasJspi(/** @type {typeof WebAssembly} */ wasm) {
  const api = /** @type {{Suspending?: unknown, promising?: unknown}} */ (/** @type {unknown} */ (wasm));
  return typeof api.Suspending === 'function' && typeof api.promising === 'function';
}

/** The build that the address's query `search` asks for (?build=jspi or
 * ?build=asyncify), else JSPI's where the browser has it, else the
 * asyncified one. */
/** @returns {Build} */
export function chooseBuild(/** @type {string} */ search, /** @type {boolean} */ jspi) {
  const asked = new URLSearchParams(search).get('build');
  if (asked === 'jspi' || asked === 'asyncify') return asked;
  return jspi ? 'jspi' : 'asyncify';
}

/** A file of the page, as bytes: a static host may serve .wasm files under
 * any type. A missing file rejects with `missingFile`. */
async function fetchBytes(/** @type {string} */ url) {
  const response = await fetch(url);
  if (!response.ok) {
    throw Object.assign(new Error(`${url} : ${response.status} ${response.statusText}`), {
      missingFile: response.status === 404 ? url : null,
    });
  }
  return response.arrayBuffer();
}

/**
 * The build that the page at `location` runs. Throws a Refusal that says, in
 * French, what the browser lacks for any.
 * @param {{search: string}} location
 * @returns {Build}
 */
export function decideBuild(location) {
  if (typeof globalThis.WebAssembly !== 'object') throw new Refusal(`${kCannotRun} : il lui manque WebAssembly.`);
  const jspi = hasJspi(WebAssembly);
  const build = chooseBuild(location.search, jspi);
  if (build === 'jspi' && !jspi) throw new Refusal(`${kCannotRun} comme le demande ?build=jspi : ${kNoJspi}.`);
  return build;
}

/**
 * The console loaded: its build, its first worker with the program compiled,
 * and its rules.
 * @typedef {{build: Build, first: ConsoleWorker,
 *   rules: Awaited<ReturnType<typeof loadRules>>}} Loaded
 */

/**
 * What the page's first script starts: the first console's worker, and the
 * rules, fetched and compiled.
 * @typedef {{worker: ConsoleWorker, rules: Promise<Loaded['rules']>}} Started
 */

/**
 * Starts loading the console for the page at `location`: the first
 * console's worker, which fetches its program, and the rules. Throws a
 * Refusal where the browser can run no build.
 * @param {{search: string}} location
 * @returns {Started}
 */
export function startLoading(location) {
  const worker = new ConsoleWorker(decideBuild(location));
  const rules = fetchBytes('rules.wasm').then(loadRules);
  // loadConsole() takes the failure, which may come before it awaits.
  rules.catch(() => {});
  return { worker, rules };
}

/**
 * Loads the console for the page at `location`: its build, the first
 * console's worker and its rules, those that the page's first script
 * started (`started`) where they are of that build. Rejects with a Refusal
 * that says, in French, what the browser or the page lacks.
 * @param {{search: string}} location
 * @param {Started | undefined} started
 * @returns {Promise<Loaded>}
 */
export async function loadConsole(location, started) {
  const build = decideBuild(location);
  const jspi = hasJspi(WebAssembly);
  const kept = started?.worker.build === build ? started : undefined;
  if (kept === undefined) started?.worker.worker.terminate();
  const { worker, rules: rulesLoaded } = kept ?? startLoading(location);
  let first = worker;
  try {
    const [rules] = await Promise.all([rulesLoaded, first.loaded.catch((error) => {
      // A worker whose script did not start (Chromium's second tab, now and
      // then, as the page loads) is started again, once.
      if (!(/** @type {{scriptFailed?: boolean}} */ (error).scriptFailed)) throw error;
      first.worker.terminate();
      first = new ConsoleWorker(build);
      return first.loaded;
    })]);
    return { build, first, rules };
  } catch (error) {
    first.worker.terminate();
    const missing = /** @type {{missingFile?: string}} */ (error).missingFile;
    if (missing === kProgramFiles.asyncify && !jspi) {
      // A page built without binaryen's wasm-opt has only the JSPI build.
      throw new Refusal(`${kCannotRun} : ${kNoJspi}, et cette page n'a pas ${kProgramFiles.asyncify}, la console faite pour s'en passer.`);
    }
    throw new Refusal(`La console n'a pas pu être chargée : ${error instanceof Error ? error.message : String(error)}`);
  }
}
