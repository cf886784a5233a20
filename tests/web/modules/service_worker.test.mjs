// The page's service worker, run in a context of its own over an in-memory
// Cache API, network and browser: what it keeps at install, which version
// answers each request, and which caches go when.
//
//   node --test tests/web/modules/service_worker.test.mjs
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import * as esbuild from 'esbuild';

const kWebDir = fileURLToPath(new URL('../../../web/', import.meta.url));
const kSource = fs.readFileSync(path.join(kWebDir, 'service_worker.js'), 'utf8');
const kScope = 'http://127.0.0.1:8000/belvrand/';

/** @typedef {string | {url: string}} RequestLike */
const urlOf = (/** @type {RequestLike} */ request) => (typeof request === 'string' ? request : request.url);

/** A cache of the Cache API, in memory. */
class MemoryCache {
  constructor() {
    /** @type {Map<string, {bytes: ArrayBuffer, headers: [string, string][]}>} */
    this.entries = new Map();
  }

  async match(/** @type {RequestLike} */ request) {
    const entry = this.entries.get(urlOf(request));
    return entry && new Response(entry.bytes, { headers: entry.headers });
  }

  async put(/** @type {RequestLike} */ request, /** @type {Response} */ response) {
    this.entries.set(urlOf(request), { bytes: await response.arrayBuffer(), headers: [...response.headers] });
  }

  async keys() {
    return [...this.entries.keys()].map((url) => new Request(url));
  }

  async delete(/** @type {RequestLike} */ request) {
    return this.entries.delete(urlOf(request));
  }
}

/** The origin's CacheStorage, in memory. */
class MemoryCaches {
  constructor() {
    /** @type {Map<string, MemoryCache>} */
    this.named = new Map();
  }

  async open(/** @type {string} */ name) {
    if (!this.named.has(name)) this.named.set(name, new MemoryCache());
    return /** @type {MemoryCache} */ (this.named.get(name));
  }

  async keys() {
    return [...this.named.keys()];
  }

  async delete(/** @type {string} */ name) {
    return this.named.delete(name);
  }

  async match(/** @type {RequestLike} */ request, /** @type {{cacheName: string}} */ { cacheName }) {
    return this.named.get(cacheName)?.match(request);
  }
}

/** A page or a worker that the service worker hears from. */
class Client {
  constructor(/** @type {string} */ id) {
    this.id = id;
    /** @type {unknown[]} */
    this.posted = [];
  }

  postMessage(/** @type {unknown} */ message) {
    this.posted.push(structuredClone(message));
  }
}

/** A version of the page: its files' bytes, each file's hash, its version. */
function pageVersion(/** @type {string} */ version, /** @type {Record<string, string>} */ texts) {
  /** @type {Record<string, string>} */
  const files = {};
  for (const [file, text] of Object.entries(texts)) files[file] = createHash('sha256').update(text).digest('hex');
  return { version, files, texts };
}

const kFirst = pageVersion('1111111111111111', {
  'index.html': '<title>1</title>', 'page.js': 'page 1', 'worker.js': 'worker 1', 'typed_lines.js': 'lines 1',
});
const kSecond = pageVersion('2222222222222222', {
  'index.html': '<title>2</title>', 'page.js': 'page 2', 'worker.js': 'worker 2', 'typed_lines.js': 'lines 2',
});

/** The browser around the service workers of one origin: its caches, its
 * network (a version served, or none), its pages open, the registration. */
function browser() {
  const world = {
    caches: new MemoryCaches(),
    /** @type {Record<string, string> | null} the files served */
    served: /** @type {Record<string, string> | null} */ (null),
    /** @type {Record<string, Record<string, string>>} the headers that the host sends with a file */
    headers: /** @type {Record<string, Record<string, string>>} */ ({}),
    /** @type {{url: string, cache: string | undefined}[]} */
    fetched: [],
    /** @type {Set<string>} the ids of the pages open */
    open: new Set(),
    registration: { scope: kScope, installing: /** @type {object | null} */ (null), waiting: /** @type {object | null} */ (null) },
    /** @param {RequestLike} request @param {{cache?: string}} [init] */
    async fetch(request, init = {}) {
      const url = urlOf(request);
      world.fetched.push({ url, cache: init.cache });
      if (world.served === null) throw new TypeError('NetworkError');
      const file = url.slice(kScope.length);
      const text = world.served[file];
      return text === undefined ? new Response('', { status: 404 }) : new Response(text, { headers: world.headers[file] });
    },
  };
  return world;
}

/** The service worker of `page` in `world`: its events fired, each resolving
 * once the worker has done with it. */
function serviceWorker(/** @type {ReturnType<typeof browser>} */ world, /** @type {ReturnType<typeof pageVersion>} */ page) {
  const stamped = kSource.replace(/\nconst kPrecache = [^\n]*\n/,
    `\nconst kPrecache = ${JSON.stringify({ version: page.version, files: page.files })};\n`);
  assert.notEqual(stamped, kSource, 'no kPrecache line to stamp');
  /** @type {Record<string, (event: object) => void>} */
  const listeners = {};
  const self = {
    registration: world.registration,
    clients: { get: async (/** @type {string} */ id) => (world.open.has(id) ? new Client(id) : undefined) },
    skipWaiting: async () => {},
    addEventListener: (/** @type {string} */ type, /** @type {(event: object) => void} */ listener) => {
      listeners[type] = listener;
    },
  };
  // Bundled with what it imports, a classic script, as the build serves it.
  const script = esbuild.buildSync({
    stdin: { contents: stamped, resolveDir: kWebDir, sourcefile: 'service_worker.js' },
    bundle: true, format: 'iife', write: false, logLevel: 'warning',
  }).outputFiles[0].text;
  vm.runInNewContext(script, {
    self, caches: world.caches, fetch: world.fetch, crypto, Response, Request, Headers, URL, Client,
  });

  /** Fires `type` with `fields`; resolves with what it was answered, once
   * all it waits for is done. */
  async function fire(/** @type {string} */ type, /** @type {object} */ fields = {}) {
    /** @type {Promise<unknown>[]} */
    const waits = [];
    /** @type {Promise<Response> | null} */
    let answer = null;
    listeners[type]({
      ...fields,
      waitUntil: (/** @type {Promise<unknown>} */ promise) => waits.push(promise),
      respondWith: (/** @type {Promise<Response>} */ promise) => {
        answer = promise;
      },
    });
    const response = answer === null ? null : await /** @type {Promise<Response>} */ (answer);
    await Promise.all(waits);
    return response;
  }

  return {
    install: () => fire('install'),
    activate: () => fire('activate'),
    /** The text that answers a request, or null where the worker leaves
     * it to the browser. */
    async get(/** @type {string} */ file, /** @type {{mode?: string, destination?: string, clientId?: string,
     *   resultingClientId?: string}} */ { mode = 'no-cors', destination = 'script', clientId = '', resultingClientId = '' } = {}) {
      const request = { url: new URL(file, kScope).href, method: 'GET', mode, destination };
      const response = await fire('fetch', { request, clientId, resultingClientId });
      return response === null ? null : /** @type {Response} */ (response).text();
    },
    /** A page loaded at `file`, as client `id`: the text of its page. */
    navigate(/** @type {string} */ id, file = '') {
      world.open.add(id);
      return this.get(file, { mode: 'navigate', destination: 'document', resultingClientId: id });
    },
    /** The page `id` asks which version it runs (or says `data`): the
     * answer. */
    async ask(/** @type {string} */ id, /** @type {unknown} */ data = { type: 'version' }) {
      const source = new Client(id);
      await fire('message', { source, data });
      return source.posted;
    },
  };
}

/** The versions whose caches the origin holds. */
async function cachedVersions(/** @type {ReturnType<typeof browser>} */ world) {
  const prefix = `belvrand ${kScope} `;
  return (await world.caches.keys()).filter((name) => name.startsWith(prefix)).map((name) => name.slice(prefix.length)).sort();
}

/** A service worker of `page` installed and active, its files served. */
async function installed(/** @type {ReturnType<typeof browser>} */ world, /** @type {ReturnType<typeof pageVersion>} */ page) {
  world.served = page.texts;
  const worker = serviceWorker(world, page);
  await worker.install();
  await worker.activate();
  return worker;
}

test('the install keeps every file of its version, fetched past the HTTP cache', async () => {
  const world = browser();
  world.served = kFirst.texts;
  const worker = serviceWorker(world, kFirst);
  await worker.install();
  assert.deepEqual(world.fetched.map(({ url, cache }) => [url.slice(kScope.length), cache]).sort(),
    Object.keys(kFirst.files).map((file) => [file, 'reload']).sort());
  const cache = await world.caches.open(`belvrand ${kScope} ${kFirst.version}`);
  for (const [file, text] of Object.entries(kFirst.texts)) {
    assert.equal(await (await cache.match(new URL(file, kScope).href))?.text(), text, file);
  }
  // What it has kept, it does not fetch again.
  world.fetched = [];
  await worker.activate();
  assert.deepEqual(world.fetched, []);
});

test('a file missing, or of another version, fails the install', async () => {
  /** @type {[string, Record<string, string>, RegExp][]} */
  const rows = [
    // [what the row pins, the files served, the install's error]
    ['a file of the next version', { ...kFirst.texts, 'worker.js': 'worker 2' },
      /^worker\.js n'est pas celui de la version 1111111111111111$/],
    ['a file missing', Object.fromEntries(Object.entries(kFirst.texts).filter(([file]) => file !== 'page.js')),
      /^page\.js : 404/],
  ];
  for (const [what, served, error] of rows) {
    const world = browser();
    world.served = served;
    await assert.rejects(serviceWorker(world, kFirst).install(), { message: error }, what);
  }
  const world = browser();
  await assert.rejects(serviceWorker(world, kFirst).install(), TypeError, 'no network');
});

test('each page runs the version it was loaded with, and its console\'s worker too', async () => {
  const world = browser();
  const first = await installed(world, kFirst);
  assert.equal(await first.navigate('old'), kFirst.texts['index.html']);
  const second = await installed(world, kSecond);
  // The folder, with or without a query, is index.html.
  assert.equal(await second.navigate('new', '?build=asyncify'), kSecond.texts['index.html']);
  world.served = null;
  /** @type {[string, string, {clientId: string, destination?: string, resultingClientId?: string}, string][]} */
  const rows = [
    // [what the row pins, file, request, the version's text]
    ['the old page', 'page.js', { clientId: 'old' }, kFirst.texts['page.js']],
    ['the new page', 'page.js', { clientId: 'new' }, kSecond.texts['page.js']],
    ['the old page\'s fresh worker', 'worker.js', { clientId: 'old', destination: 'worker', resultingClientId: 'old-worker' },
      kFirst.texts['worker.js']],
    ['a module of that worker', 'typed_lines.js', { clientId: 'old-worker' }, kFirst.texts['typed_lines.js']],
    ['the new page\'s worker', 'worker.js', { clientId: 'new', destination: 'worker', resultingClientId: 'new-worker' },
      kSecond.texts['worker.js']],
    ['a module of that one', 'typed_lines.js', { clientId: 'new-worker' }, kSecond.texts['typed_lines.js']],
    ['a file with a query', 'page.js?build=jspi', { clientId: 'old' }, kFirst.texts['page.js']],
  ];
  for (const [what, file, request, text] of rows) assert.equal(await second.get(file, request), text, what);
  // A worker started again knows the clients from what it has kept.
  const restarted = serviceWorker(world, kSecond);
  assert.equal(await restarted.get('typed_lines.js', { clientId: 'old-worker' }), kFirst.texts['typed_lines.js']);
  // A file not kept goes to the network, here gone; one out of the folder
  // is left to the browser.
  await assert.rejects(restarted.get('LICENSE', { clientId: 'new' }), TypeError);
  assert.equal(await restarted.get('../elsewhere.js', { clientId: 'new' }), null);
});

test('the page hears which version it runs and which is ready', async () => {
  const world = browser();
  const first = await installed(world, kFirst);
  await first.navigate('old');
  assert.deepEqual(await first.ask('old'), [{ type: 'version', page: kFirst.version, newest: kFirst.version }]);
  const second = await installed(world, kSecond);
  assert.deepEqual(await second.ask('old'), [{ type: 'version', page: kFirst.version, newest: kSecond.version }]);
  // Anything else is a fault of the page, not a question left unanswered.
  for (const data of [{ type: 'versions' }, { page: 'x' }, 'version', null]) {
    await assert.rejects(second.ask('old', data), /message inconnu/, JSON.stringify(data));
  }
});

test('a version\'s cache goes once no page runs it, never while another installs, never by a worker replaced',
  async () => {
    const world = browser();
    const first = await installed(world, kFirst);
    await first.navigate('old');
    const second = await installed(world, kSecond);
    const both = [kFirst.version, kSecond.version];
    // The first worker, replaced, knows nothing of the second's cache,
    // which no page uses yet.
    await first.ask('old');
    assert.deepEqual(await cachedVersions(world), both, 'the replaced worker');
    await second.ask('old');
    assert.deepEqual(await cachedVersions(world), both, 'the old page open');

    await second.navigate('new');
    // A fresh console's worker, just before its page goes, goes with it.
    await second.get('worker.js', { clientId: 'old', destination: 'worker', resultingClientId: 'old-worker' });
    world.open.delete('old');
    world.registration.installing = {};
    await second.ask('new');
    assert.deepEqual(await cachedVersions(world), both, 'a version installing');
    world.registration.installing = null;

    await second.ask('new');
    assert.deepEqual(await cachedVersions(world), [kSecond.version], 'the old page gone');
    // And its record with it: the page's version is no longer known.
    world.served = null;
    assert.equal(await serviceWorker(world, kSecond).get('page.js', { clientId: 'old' }), kSecond.texts['page.js']);
  });

test('a file kept keeps the headers that its host sent, but those of the transfer', async () => {
  const world = browser();
  const host = {
    'content-type': 'text/html; charset=utf-8',
    'content-security-policy': "frame-ancestors 'none'",
    'x-content-type-options': 'nosniff',
    'referrer-policy': 'no-referrer',
    'cache-control': 'no-store',
  };
  const transfer = {
    'content-encoding': 'br', 'content-length': '17', 'vary': 'Accept-Encoding', 'transfer-encoding': 'chunked',
    'connection': 'keep-alive', 'keep-alive': 'timeout=5',
  };
  world.headers['index.html'] = { ...host, ...transfer };
  await installed(world, kFirst);
  const kept = await world.caches.match(`${kScope}index.html`, { cacheName: `belvrand ${kScope} ${kFirst.version}` });
  assert.ok(kept !== undefined);
  assert.deepEqual(Object.fromEntries(kept.headers), host);
  // A file sent with no header of its own is kept with none.
  const bare = await world.caches.match(`${kScope}page.js`, { cacheName: `belvrand ${kScope} ${kFirst.version}` });
  assert.deepEqual([...(bare?.headers ?? [['absent', '']])].filter(([name]) => name !== 'content-type'), []);
});
