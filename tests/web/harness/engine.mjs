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
 * `timeBanner` and `preload` run scripts before the page's; `network` (with
 * the 'throttle' capability) slows the page's network from its first
 * request on, `cpu` its CPU by that factor.
 * @typedef {{query?: string, runQuery?: boolean, viewport?: {width: number, height: number},
 *   mobile?: boolean, timeBanner?: boolean, preload?: () => void,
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

/**
 * The runs and the programs they take, written once for the build and the
 * harness (runs.json): each program by the variable that names it, the
 * names it goes by on PATH, the folders where it may be else (a `*` stands
 * for any one folder's name), and what it is, for a run skipped without it;
 * each run by its engine, the query it adds to the page's URL, the build the
 * page must then run, and the programs it takes.
 * @typedef {{programs: Record<string, {names: string[], folders?: string[], what: string}>,
 *   runs: Record<string, {engine: Run['name'], query: string, build: Run['build'], programs: string[]}>}} Runs
 */
/** @type {Runs} */
export const kRunsFile = JSON.parse(fs.readFileSync(new URL('./runs.json', import.meta.url), 'utf8'));

/** The folders that `pattern` names, each `*` standing for any one name. */
function folders(/** @type {string} */ pattern) {
  /** @type {string[]} */
  let found = [path.sep];
  for (const part of pattern.split('/').filter((p) => p !== '')) {
    const matches = new RegExp(`^${part.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replaceAll('*', '.*')}$`);
    found = found.flatMap((dir) => {
      if (!part.includes('*')) return [path.join(dir, part)];
      try {
        return fs.readdirSync(dir).filter((name) => matches.test(name)).map((name) => path.join(dir, name));
      } catch {
        return [];
      }
    });
  }
  return found;
}

/** The program that `variable` names, else the first of its names on PATH
 * or in its folders (runs.json). */
export function program(/** @type {string} */ variable) {
  const named = process.env[variable];
  if (named) return named;
  const described = kRunsFile.programs[variable];
  if (described === undefined) throw new Error(`runs.json names no program ${variable}`);
  for (const name of described.names) {
    const found = onPath(name);
    if (found) return found;
  }
  const candidates = (described.folders ?? []).flatMap(folders)
    .flatMap((dir) => described.names.map((name) => path.join(dir, name)));
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (found) return found;
  throw new Error(`no ${described.what}: set ${variable}`);
}

/** `url` with the queries added. */
export function withQuery(/** @type {string} */ url, /** @type {(string | undefined)[]} */ ...queries) {
  const result = new URL(url);
  for (const query of queries) {
    for (const [name, value] of new URLSearchParams(query ?? '')) result.searchParams.append(name, value);
  }
  return result.href;
}
