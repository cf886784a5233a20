// A static server for the page's folder that compresses, as static hosts
// do: a file that has a precompressed sibling (file.br, file.gz) is answered
// with it when the browser takes that encoding, as nginx's gzip_static and
// brotli_static or Caddy's `precompressed` do; any other text or WebAssembly
// file is gzipped on the fly (zlib's default level), as a host that
// compresses by itself does. It listens on the loopback interface alone, and
// counts the bytes it has sent, headers included, and when.
//
//   node tests/web/harness/compressing_server.mjs <folder> [--port N] [--no-precompressed]
// serves the folder until stopped (Ctrl-C), and prints its address.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

/** The type of each file by its extension; any other is bytes. */
const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
  '.map': 'application/json',
};

/** Whether a file of this type gains by compression: a PNG does not. */
function compressible(/** @type {string} */ type) {
  return /^text\/|^application\/(json|manifest\+json|wasm)|^image\/svg/.test(type);
}

/** The encodings of an Accept-Encoding header that it accepts (q > 0). */
export function acceptedEncodings(/** @type {string | undefined} */ header) {
  const accepted = new Set();
  for (const part of (header ?? '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q !== undefined && Number(q.slice(2)) === 0)) accepted.add(name);
  }
  return accepted;
}

/** The file of `root` (a real path) that the request's path names, or
 * null for one outside it or malformed: no "..", no NUL, no backslash, and
 * no link that leads out of the folder. A folder is its index.html. */
export function fileOf(/** @type {string} */ root, /** @type {string} */ urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (!decoded.startsWith('/') || /[\0\\]/.test(decoded)) return null;
  if (decoded.split('/').some((segment) => segment === '..')) return null;
  let file = path.join(root, decoded);
  try {
    if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    file = fs.realpathSync(file);
  } catch {
    return null;
  }
  return file.startsWith(root + path.sep) && fs.statSync(file).isFile() ? file : null;
}

/**
 * Serves `dir` on 127.0.0.1 (`port`, else a free one). With `precompressed`
 * false, the .br and .gz siblings are not used in place of their files.
 * With `noStore`, each answer says "Cache-Control: no-store". sent() is the
 * count of bytes sent so far, sentBy(time) the count once the last answer
 * done by that time (Date.now()'s clock) was out.
 * @returns {Promise<{url: string, sent: () => number, sentBy: (time: number) => number,
 *   stop: () => Promise<void>}>}
 */
export async function serveCompressed(/** @type {string} */ dir, { port = 0, precompressed = true, noStore = false } = {}) {
  const root = fs.realpathSync(dir);
  /** @type {Map<string, {mtime: number, bytes: Buffer}>} gzipped on the fly, by file */
  const gzipped = new Map();
  /** @type {Set<import('node:net').Socket>} */
  const sockets = new Set();
  let closedBytes = 0;
  const sent = () => closedBytes + [...sockets].reduce((sum, socket) => sum + socket.bytesWritten, 0);
  /** @type {{at: number, sent: number}[]} the count after each answer, in order */
  const answered = [];

  const server = http.createServer((request, response) => {
    response.once('finish', () => answered.push({ at: Date.now(), sent: sent() }));
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = fileOf(root, new URL(request.url ?? '/', 'http://host').pathname);
    if (file === null) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found\n');
      return;
    }
    const type = kTypes[/** @type {keyof typeof kTypes} */ (path.extname(file))] ?? 'application/octet-stream';
    const stat = fs.statSync(file);
    /** @type {Record<string, string>} */
    const headers = { 'Content-Type': type, 'Last-Modified': stat.mtime.toUTCString() };
    if (noStore) headers['Cache-Control'] = 'no-store';
    const since = Date.parse(request.headers['if-modified-since'] ?? '');
    if (!noStore && since >= Math.floor(stat.mtimeMs / 1000) * 1000) {
      response.writeHead(304, headers).end();
      return;
    }
    /** @type {Buffer} */
    let body;
    if (compressible(type)) {
      headers.Vary = 'Accept-Encoding';
      const accepted = acceptedEncodings(request.headers['accept-encoding']);
      const sibling = (/** @type {string} */ suffix) => precompressed && fs.existsSync(file + suffix) &&
        fs.statSync(file + suffix).isFile();
      if (accepted.has('br') && sibling('.br')) {
        headers['Content-Encoding'] = 'br';
        body = fs.readFileSync(file + '.br');
      } else if (accepted.has('gzip') && sibling('.gz')) {
        headers['Content-Encoding'] = 'gzip';
        body = fs.readFileSync(file + '.gz');
      } else if (accepted.has('gzip')) {
        headers['Content-Encoding'] = 'gzip';
        const kept = gzipped.get(file);
        if (kept?.mtime === stat.mtimeMs) {
          body = kept.bytes;
        } else {
          body = zlib.gzipSync(fs.readFileSync(file));
          gzipped.set(file, { mtime: stat.mtimeMs, bytes: body });
        }
      } else {
        body = fs.readFileSync(file);
      }
    } else {
      body = fs.readFileSync(file);
    }
    headers['Content-Length'] = String(body.length);
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.once('close', () => {
      closedBytes += socket.bytesWritten;
      sockets.delete(socket);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(undefined));
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('the server has no port');
  return {
    url: `http://127.0.0.1:${address.port}/`,
    sent,
    sentBy: (/** @type {number} */ time) => answered.findLast(({ at }) => at <= time)?.sent ?? 0,
    stop: () => new Promise((resolve) => {
      server.close(() => resolve(undefined));
      server.closeAllConnections();
    }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const args = process.argv.slice(2);
  const portAt = args.indexOf('--port');
  const port = portAt >= 0 ? Number(args.splice(portAt, 2)[1]) : 8000;
  const plainAt = args.indexOf('--no-precompressed');
  if (plainAt >= 0) args.splice(plainAt, 1);
  if (args.length !== 1 || !Number.isInteger(port)) {
    console.error('usage: node compressing_server.mjs <folder> [--port N] [--no-precompressed]');
    process.exit(2);
  }
  const { url } = await serveCompressed(args[0], { port, precompressed: plainAt < 0 });
  console.log(`serving ${args[0]} at ${url}, compressed`);
}
