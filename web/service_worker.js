// The page's service worker (offline.js registers it): it keeps every file
// of the page in a cache named by the page's version, and answers the
// page's requests from that cache first, so that after one visit the page
// works with its server gone.
//
// A new version, found when a page asks for one at each visit, fills a
// cache of its own and takes over at once, so that the next visit runs it.
// Each page, and each console's worker that a page starts, still gets the
// files of the version that the page began with: a page never runs two
// versions. A version's cache is deleted once no open page uses it.
//
// The build writes the version and the files in place of kPrecache's line
// (cmake/web_version.cmake): the SHA-256 of each file, and the version, a
// hash of them all and of this file. A file fetched for the cache must have
// its hash, so a server caught between two versions fails the install, and
// the next visit tries again.
//
// Registered as a classic script, which every browser with service workers
// runs: the build bundles into it what it imports, the messages' dispatch.

import { dispatch } from './common/protocol.js';

const kPrecache = { version: 'unbuilt', files: /** @type {Record<string, string>} */ ({}) };

const worker = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));
/** The page's folder, ending in "/": the worker's scope, and all it serves. */
const kScope = worker.registration.scope;
/** A version's cache is this, then the version: several copies of the page
 * on one host keep caches of their own. */
const kCachePrefix = `belvrand ${kScope} `;
/** The version of each page and console's worker, kept across restarts of
 * this worker. */
const kClientsCache = `belvrand-clients ${kScope}`;
/** Where kClientsCache keeps the version last activated: the one worker
 * that may delete caches. */
const kActiveKey = `${kScope}?belvrand-active`;
/** How long the version of a console's worker is kept: it loads all its
 * modules as it starts. */
const kWorkerRecordMs = 60_000;

/**
 * Which version a page (`window`) or a console's worker runs, and since when.
 * @typedef {{version: string, window: boolean, at: number}} ClientRecord
 */

/** @type {Map<string, ClientRecord>} what this worker knows of the clients */
const records = new Map();

/** Where a client's record is kept in kClientsCache. */
function recordKey(/** @type {string} */ id) {
  return `${kScope}?belvrand-client=${encodeURIComponent(id)}`;
}

/** Keeps the version of the client `id` (none without an id). */
async function remember(/** @type {string} */ id, /** @type {ClientRecord} */ record) {
  if (!id) return;
  records.set(id, record);
  const cache = await caches.open(kClientsCache);
  await cache.put(recordKey(id), new Response(JSON.stringify(record)));
}

/** The record of the client `id`, or null. */
async function recordOf(/** @type {string} */ id) {
  if (!id) return null;
  const known = records.get(id);
  if (known !== undefined) return known;
  const kept = await caches.match(recordKey(id), { cacheName: kClientsCache });
  if (kept === undefined) return null;
  /** @type {ClientRecord} */
  const record = await kept.json();
  records.set(id, record);
  return record;
}

/** The version that the client `id` runs: its own, else this worker's. */
async function versionOf(/** @type {string} */ id) {
  return (await recordOf(id))?.version ?? kPrecache.version;
}

/** The headers that describe how a response came, not the file: its
 * encoding and length on the wire (the cache keeps the decoded bytes), the
 * connection's own, and Vary, as the cache answers for a file whatever the
 * request's headers. */
const kTransferHeaders = new Set([
  'connection', 'content-encoding', 'content-length', 'keep-alive', 'proxy-connection', 'te', 'trailer',
  'transfer-encoding', 'upgrade', 'vary',
]);

/** The headers of `response` that the cache keeps with its file: all but
 * those of the transfer, so that a host's policy and nosniff hold on a
 * page answered from the cache. */
function keptHeaders(/** @type {Response} */ response) {
  const headers = new Headers();
  response.headers.forEach((value, name) => {
    if (!kTransferHeaders.has(name)) headers.append(name, value);
  });
  return headers;
}

/** The hexadecimal digits of `bytes`. */
function hex(/** @type {ArrayBuffer} */ bytes) {
  return Array.from(new Uint8Array(bytes), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Fills this version's cache with the files it lacks, each fetched past
 * the HTTP cache, which could hold an older one, and checked against its
 * hash. Rejects on a file missing or of another version. */
async function fill() {
  const cache = await caches.open(kCachePrefix + kPrecache.version);
  await Promise.all(Object.entries(kPrecache.files).map(async ([file, hash]) => {
    const url = new URL(file, kScope).href;
    if (await cache.match(url)) return;
    const response = await fetch(url, { cache: 'reload' });
    if (!response.ok) throw new Error(`${file} : ${response.status} ${response.statusText}`);
    const bytes = await response.arrayBuffer();
    if (hex(await crypto.subtle.digest('SHA-256', bytes)) !== hash) {
      throw new Error(`${file} n'est pas celui de la version ${kPrecache.version}`);
    }
    // A fresh response: one that came through a redirect cannot answer a
    // navigation.
    await cache.put(url, new Response(bytes, { headers: keptHeaders(response) }));
  }));
}

/** Whether this worker's version is the one last activated, with no
 * other on its way: a worker that has been replaced, or one whose
 * successor is installing, must not delete the caches it does not know. */
async function newest() {
  const { registration } = worker;
  if (registration.installing !== null || registration.waiting !== null) return false;
  const active = await caches.match(kActiveKey, { cacheName: kClientsCache });
  return active !== undefined && (await active.text()) === kPrecache.version;
}

/** Deletes the caches of the versions that no open page runs, and the
 * records of the clients gone. */
async function cleanUp() {
  if (!(await newest())) return;
  const inUse = new Set([kPrecache.version]);
  const kept = await caches.open(kClientsCache);
  for (const request of await kept.keys()) {
    const id = new URL(request.url).searchParams.get('belvrand-client');
    if (id === null) continue;
    const record = await recordOf(id);
    // clients.get() waits for a page still loading, and finds none for a
    // page that has gone. A console's worker lives no longer than its page,
    // whose record keeps their version.
    const live = record !== null &&
      (record.window ? (await worker.clients.get(id)) !== undefined : Date.now() - record.at < kWorkerRecordMs);
    if (live) {
      if (record.window) inUse.add(record.version);
    } else {
      records.delete(id);
      await kept.delete(request);
    }
  }
  for (const name of await caches.keys()) {
    const version = name.startsWith(kCachePrefix) ? name.slice(kCachePrefix.length) : null;
    if (version !== null && !inUse.has(version) && await newest()) await caches.delete(name);
  }
}

/** The cache's key for `url`: the file, without its query or fragment
 * (?build= included); the folder itself is index.html. */
function cacheKey(/** @type {string} */ url) {
  const file = new URL(url);
  file.search = '';
  file.hash = '';
  return file.href === kScope ? `${kScope}index.html` : file.href;
}

/** The answer to `event`'s request: from the cache of the version that its
 * page runs, else from the network. A page loaded takes this worker's
 * version; a console's worker takes its page's. */
async function answer(/** @type {FetchEvent} */ event) {
  const { request } = event;
  let version;
  // remember() knows a client at once; its record is written to the cache
  // meanwhile, while the answer goes.
  if (request.mode === 'navigate') {
    version = kPrecache.version;
    event.waitUntil(remember(event.resultingClientId, { version, window: true, at: Date.now() }));
  } else {
    version = await versionOf(event.clientId);
    if (request.destination === 'worker') {
      event.waitUntil(remember(event.resultingClientId, { version, window: false, at: Date.now() }));
    }
  }
  const cached = await caches.match(cacheKey(request.url), { cacheName: kCachePrefix + version });
  return cached ?? fetch(request);
}

worker.addEventListener('install', (event) => {
  event.waitUntil(fill().then(() => worker.skipWaiting()));
});

worker.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // The cache is made whole again should anything have emptied part of it.
    await fill().catch(() => {});
    await (await caches.open(kClientsCache)).put(kActiveKey, new Response(kPrecache.version));
    await cleanUp();
  })());
});

worker.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || !request.url.startsWith(kScope)) return;
  event.respondWith(answer(event));
});

// A page asks which version it runs and which is the newest ready: this
// worker's. Its question is also when the caches of the pages gone go.
worker.addEventListener('message', (event) => {
  const { source } = event;
  if (!(source instanceof Client)) return;
  /** @type {import('./common/protocol.js').Handlers<import('./common/protocol.js').ToServiceWorker>} */
  const handlers = {
    version: () => event.waitUntil((async () => {
      /** @type {import('./common/protocol.js').FromServiceWorker} */
      const answer = { type: 'version', page: await versionOf(source.id), newest: kPrecache.version };
      source.postMessage(answer);
      await cleanUp();
    })()),
  };
  dispatch(/** @type {import('./common/protocol.js').ToServiceWorker} */ (event.data), handlers);
});
