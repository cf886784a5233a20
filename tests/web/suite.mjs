// What every file of page tests shares: the page's folder served and a
// browser launched around its tests, pages opened and checked, and the
// byte comparison that says where two outputs part.
//
//   const suite = pageSuite();
//   suite.test(name, async (t) => suite.withPage(async (console) => ...));
//
// suite.engine and suite.server are there from the first test on;
// suite.webDir is the page's folder.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import nodeTest from 'node:test';
import { launchEngine, native, serve, splitInterrupted, typed } from './harness/index.mjs';
import { withQuery } from './harness/engine.mjs';

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */
/** @typedef {import('./harness/engine.mjs').Engine} Engine */
/** @typedef {import('./harness/engine.mjs').OpenOptions} OpenOptions */

export const key = (/** @type {string} */ name) => ({ key: name });
export const Enter = key('Enter');

/** A run as long as the console allows, stopped by the test. */
export const kLongRun = 'setmatrix 2147483647 setpower 1';
/** The output the page keeps for the save button. */
export { kSavedBytes } from '../../web/worker/saved_output.js';

/** The median of `values`. */
export function median(/** @type {number[]} */ values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** The text lines of `bytes`, as a terminal shows them one a row. */
export function textRows(/** @type {Buffer} */ bytes) {
  const text = bytes.toString('latin1');
  assert.ok(text.endsWith('\n') || text === '', `output that ends inside a row: ${JSON.stringify(text)}`);
  return text === '' ? [] : text.slice(0, -1).split('\n');
}

/** Asserts that two byte strings are equal, and says where they part. */
export function assertBytes(/** @type {Buffer} */ actual, /** @type {Buffer} */ expected, /** @type {string} */ what) {
  if (Buffer.compare(actual, expected) === 0) return;
  let at = 0;
  while (at < actual.length && at < expected.length && actual[at] === expected[at]) at += 1;
  const around = (/** @type {Buffer} */ bytes) => JSON.stringify(bytes.subarray(Math.max(0, at - 24), at + 24).toString('latin1'));
  assert.fail(
    `${what}: ${actual.length} bytes against ${expected.length} expected, parting at byte ${at}:\n` +
      `  got      ${around(actual)}\n  expected ${around(expected)}`,
  );
}

/** Checks an interrupted run's saved bytes: the settings' answers, whole
 * frames as a run of just as many, the run's line end and the message, then
 * the answers to `after`, typed after the run, as the native console gives
 * them after a run of as many frames. Returns the frames' count. */
export function checkInterrupted(/** @type {Buffer} */ saved, /** @type {string[]} */ after) {
  const prefix = native(typed(kLongRun));
  assertBytes(saved.subarray(0, prefix.length), prefix, 'the output before the run');
  const { count, frames, rest } = splitInterrupted(saved, prefix.length);
  const same = native(typed(`setmatrix ${count} setpower 1`, ';-)matrix', ...after));
  const samePrefix = native(typed(`setmatrix ${count} setpower 1`)).length;
  assertBytes(frames, same.subarray(samePrefix, samePrefix + frames.length), `the ${count} frames`);
  assertBytes(rest, same.subarray(samePrefix + frames.length + 1), 'the output after the run');
  assert.equal(same[samePrefix + frames.length], 10);
  return count;
}

// Before a page's own scripts, a script that keeps every error thrown in the
// page from its start, in window.thrown.
const kCatchErrors = 'window.thrown = []; addEventListener("error", (e) => thrown.push(e.message));' +
  ' addEventListener("unhandledrejection", (e) => thrown.push(String(e.reason)));';

/** The hooks and helpers of one file of page tests, for the run that
 * BELVRAND_RUN names. */
export function pageSuite() {
  const webDir = process.env.BELVRAND_WEB_DIR;
  if (!webDir) throw new Error('BELVRAND_WEB_DIR names no folder');
  if (!process.env.BELVRAND_NATIVE) throw new Error('BELVRAND_NATIVE names no program');

  /** @type {{url: string, stop: () => Promise<void>} | null} */
  let server = null;
  /** @type {Engine | null} */
  let engine = null;

  const suite = {
    webDir,

    /** The page's server, from the first test on. */
    get server() {
      if (server === null) throw new Error('the page is not served yet');
      return server;
    },

    /** The browser, from the first test on. */
    get engine() {
      if (engine === null) throw new Error('no browser yet');
      return engine;
    },

    /** A copy of the page's folder, removed after the test. Each file
     * keeps its time: a browser's HTTP cache then keeps an unchanged file
     * for a while, as for a real host.
     * @param {import('node:test').TestContext} t */
    copyOfPage(t) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'belvrand-page-'));
      t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
      fs.cpSync(webDir, dir, { recursive: true, preserveTimestamps: true });
      return dir;
    },

    /** Serves, until the test ends, a copy of the page that `change` has
     * changed, given its folder. Resolves to the copy's address.
     * @param {import('node:test').TestContext} t
     * @param {(dir: string) => void} change */
    async serveCopy(t, change) {
      const dir = suite.copyOfPage(t);
      change(dir);
      const served = await serve(dir);
      t.after(() => served.stop());
      return served.url;
    },

    /** Serves, until the test ends, a copy of the page with, beside its
     * index.html, a page `name.html` for each case, whose first script
     * keeps every error thrown in window.thrown and then runs the case's
     * `script`. Resolves to the copy's address, and a function that gives
     * the address of each case's page, with the run's query.
     * @param {import('node:test').TestContext} t
     * @param {{name: string, script: string}[]} cases */
    async serveScripted(t, cases) {
      const url = await suite.serveCopy(t, (dir) => {
        const index = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
        for (const { name, script } of cases) {
          fs.writeFileSync(path.join(dir, `${name}.html`), index.replace('<head>', `<head>\n  <script>${kCatchErrors} ${script}</script>`));
        }
      });
      const at = (/** @type {string} */ name) => withQuery(new URL(`${name}.html`, url).href, suite.engine.query);
      return { url, at };
    },

    /** Every test is bounded: a page that stops answering fails it.
     * @param {string} name
     * @param {(t: import('node:test').TestContext) => Promise<void>} body
     * @param {import('node:test').TestOptions} [options] */
    test(name, body, options = {}) {
      return nodeTest(name, { timeout: 90_000, ...options }, body);
    },

    /** A page in a browsing context of its own, opened with `options` at
     * `url` (the suite's server's by default) and closed after `body` runs.
     * No error may be thrown in it, and the console in it is the build that
     * the run is for.
     * @param {(console: ConsolePage) => Promise<void>} body
     * @param {OpenOptions} [options]
     * @param {string} [url] */
    async withPage(body, options = {}, url = undefined) {
      const console = await suite.engine.open(url ?? suite.server.url, options);
      try {
        await body(console);
        assert.deepEqual(await console.errors(), [], 'errors thrown in the page');
        assert.deepEqual(await console.violations(), [], 'what the page\'s Content Security Policy refused');
        assert.equal(await console.evaluate(() => window.belvrand.build), suite.engine.build, 'the build that runs');
      } finally {
        await console.close();
      }
    },
  };

  nodeTest.before(async () => {
    server = await serve(webDir);
    engine = await launchEngine();
    process.stdout.write(`# ${engine.run}: ${await engine.version()}\n`);
  }, { timeout: 60_000 });

  nodeTest.after(async () => {
    await engine?.close();
    await server?.stop();
  }, { timeout: 30_000 });

  return suite;
}
