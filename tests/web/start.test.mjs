// The page's start in a real browser: what it needs of its server, the
// banner soon on screen, and the build it runs, or what it says the browser
// lacks.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/start.test.mjs
//
// harness/runs.json says which programs each run takes. Timings are reported,
// and fail a test only past generous bounds: bench/web.mjs measures.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { native } from './harness/index.mjs';
import { pageSuite, textRows } from './suite.mjs';

const suite = pageSuite();
const { test, withPage } = suite;

test('the page needs no special header, and shows the banner soon', async (t) => {
  const { headers } = await fetch(suite.server.url);
  for (const name of ['cross-origin-opener-policy', 'cross-origin-embedder-policy']) {
    assert.equal(headers.get(name), null, `the server sent ${name}`);
  }
  await withPage(async (console) => {
    const bannerAt = await console.bannerTime();
    t.diagnostic(`banner on screen ${bannerAt.toFixed(0)} ms after the navigation began` +
      (suite.engine.can('preload') ? '' : ' (at most: seen by polling)'));
    // How soon is for bench/web.mjs to say; here, that the page waits on
    // nothing that must time out first, seconds beyond what a busy machine
    // takes.
    assert.ok(bannerAt < 15_000, `the banner took ${bannerAt} ms`);
    await console.waitState('reading');
    assert.equal(await console.evaluate(() => window.crossOriginIsolated), false);
    assert.equal(await console.evaluate(() => typeof SharedArrayBuffer), 'undefined');
    assert.equal(await console.status(), '');
    const { rows } = await console.screen();
    assert.deepEqual(rows.slice(0, 1), textRows(native('')));
  }, { timeBanner: true, wait: null });
});

// Each case: what the browser lacks, taken away before the page's scripts
// run (the worker keeps its own WebAssembly), the page's query, a file the
// server lacks; then the build that runs, or the line the page says instead.
const noJspi = () => {
  const wasm = /** @type {{Suspending?: unknown, promising?: unknown}} */ (/** @type {unknown} */ (WebAssembly));
  delete wasm.Suspending;
  delete wasm.promising;
};
/** @type {{name: string, lacks?: () => void, query?: string, missing?: string, build?: string,
 *   refusal?: string}[]} */
const kBuildCases = [
  { name: 'no JSPI', lacks: noJspi, build: 'asyncify' },
  { name: 'JSPI, ?build=asyncify', query: 'build=asyncify', build: 'asyncify' },
  {
    name: 'no JSPI, ?build=jspi',
    lacks: noJspi,
    query: 'build=jspi',
    refusal: "Ce navigateur ne peut pas faire tourner la console comme le demande ?build=jspi : il lui manque l'intégration des promesses de WebAssembly (JSPI).",
  },
  {
    name: 'no JSPI, no asyncified build',
    lacks: noJspi,
    missing: 'belvrand-asyncify.wasm',
    refusal: "Ce navigateur ne peut pas faire tourner la console : il lui manque l'intégration des promesses de WebAssembly (JSPI), et cette page n'a pas belvrand-asyncify.wasm, la console faite pour s'en passer.",
  },
  {
    name: 'no WebAssembly',
    lacks: () => delete /** @type {{WebAssembly?: unknown}} */ (globalThis).WebAssembly,
    refusal: 'Ce navigateur ne peut pas faire tourner la console : il lui manque WebAssembly.',
  },
];

/** The address of a copy of the page without `file` and its compressed
 * siblings, as a host that lacks it serves the page, until the test ends. */
function pageWithout(/** @type {import('node:test').TestContext} */ t, /** @type {string} */ file) {
  return suite.serveCopy(t, (dir) => {
    for (const name of [file, `${file}.br`, `${file}.gz`]) fs.rmSync(path.join(dir, name), { force: true });
  });
}

// Taking a feature away needs a script run before the page's: not in
// WebKit, whose own run shows the build taken without JSPI.
test('the page runs the build that the browser can run, or says what it lacks', async (t) => {
  if (!suite.engine.can('preload')) {
    t.skip(`${suite.engine.name} runs no script before the page's`);
    return;
  }
  if (suite.engine.query) {
    t.skip(`the page's choice is tested in the ${suite.engine.name} run without a query`);
    return;
  }
  // A folder built without wasm-opt has no asyncified build.
  const asyncified = fs.existsSync(`${suite.webDir}/belvrand-asyncify.wasm`);
  for (const { name, lacks, query = '', missing, build, refusal } of kBuildCases) {
    if (build === 'asyncify' && !asyncified) {
      t.diagnostic(`${name}: skipped, ${suite.webDir} has no belvrand-asyncify.wasm`);
      continue;
    }
    const url = missing ? await pageWithout(t, missing) : suite.server.url;
    const console = await suite.engine.open(url, { query, runQuery: false, preload: lacks, wait: build ? 'reading' : null });
    try {
      if (build) {
        assert.equal(await console.evaluate(() => window.belvrand.build), build, name);
        const { rows } = await console.screen();
        assert.deepEqual(rows.slice(0, 1), textRows(native('')), `${name}: the banner`);
      } else {
        await console.waitFor(() => document.getElementById('status')?.textContent !== '', [], { what: 'a refusal' });
        assert.equal(await console.status(), refusal, name);
        assert.deepEqual(await console.evaluate(() => [window.belvrand.state, window.belvrand.build]), ['loading', null], name);
      }
      assert.deepEqual(await console.errors(), [], `${name}: errors thrown in the page`);
    } finally {
      await console.close();
    }
  }
});
