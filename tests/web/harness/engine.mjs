// What every browser engine's driver shares: where its programs are, the
// address a page is opened at, and the options of a page opened.

import fs from 'node:fs';
import path from 'node:path';

/** The window of a desktop page unless a test says otherwise. */
export const kViewport = { width: 1280, height: 720 };

/**
 * A run of the page's tests: its engine and the build the page must run.
 * @typedef {{run: string, name: 'chromium' | 'firefox' | 'webkit', query: string,
 *   build: 'jspi' | 'asyncify'}} Run
 */

/**
 * How a page is opened: `query` ('a=b&c=d') is added to the run's own
 * (unless runQuery is false); `wait`, the console's state waited for (null:
 * none); `viewport`, the window's size; `mobile`, a phone's touch screen;
 * `timeBanner` and `preload` run scripts before the page's; `block` answers
 * 404 for the files it names; `network` (with the 'throttle' capability)
 * slows the page's network from its first request on, `cpu` its CPU by
 * that factor.
 * @typedef {{query?: string, runQuery?: boolean, viewport?: {width: number, height: number},
 *   mobile?: boolean, timeBanner?: boolean, preload?: () => void, block?: string[],
 *   network?: Network, cpu?: number, wait?: string | null, timeout?: number}} OpenOptions
 */

/**
 * A network to emulate: its latency in ms, and its rates down and up in
 * bytes a second.
 * @typedef {{latency: number, download: number, upload: number}} Network
 */

/**
 * A browser engine launched for a run: its names, what it can do, and the
 * pages it opens.
 * @typedef {object} Engine
 * @property {string} run
 * @property {'chromium' | 'firefox' | 'webkit'} name
 * @property {string} query
 * @property {'jspi' | 'asyncify'} build
 * @property {(capability: string) => boolean} can
 * @property {() => Promise<string | null>} version
 * @property {(url: string, options?: OpenOptions) => Promise<import('./console_page.mjs').ConsolePage>} open
 * @property {() => Promise<void>} close ends every process of the engine's
 * @property {() => number[]} processes the pids of every process of the engine's now
 * @property {() => number[]} browsers the pids of its browsers
 * @property {() => string[]} folders the folders its programs keep their files in
 * @property {(url: string) => Promise<string[]>} [installabilityErrors] with 'install'
 */

/** The program named `name` on PATH, or null. */
function onPath(/** @type {string} */ name) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

/** The program that `variable` names, else `names`' first on PATH or
 * `paths`' first that exists. */
export function program(/** @type {string} */ variable, /** @type {string[]} */ names, /** @type {string[]} */ paths = []) {
  const named = process.env[variable];
  if (named) return named;
  for (const name of names) {
    const found = onPath(name);
    if (found) return found;
  }
  const found = paths.find((candidate) => fs.existsSync(candidate));
  if (found) return found;
  throw new Error(`no ${names[0]}: set ${variable}`);
}

/** `url` with the queries added. */
export function withQuery(/** @type {string} */ url, /** @type {(string | undefined)[]} */ ...queries) {
  const result = new URL(url);
  for (const query of queries) {
    for (const [name, value] of new URLSearchParams(query ?? '')) result.searchParams.append(name, value);
  }
  return result.href;
}
