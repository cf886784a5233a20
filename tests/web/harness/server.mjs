// A plain static server for the page's folder: python's http.server, on
// the loopback interface alone, with the security headers that docs/web.md
// asks a host to send (kHostHeaders), and no other beyond the content's
// type and length. With `noStore`, each answer says "Cache-Control:
// no-store", so that the browser's HTTP cache keeps nothing: what the page
// loads with the server gone can only come from its service worker.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { poll, sleep } from './poll.mjs';

/** A free TCP port on the loopback interface. */
export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(undefined));
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('no port to listen on');
  await new Promise((resolve) => server.close(() => resolve(undefined)));
  return address.port;
}

/** The headers that a host of the page sends (docs/web.md): for every
 * file, the frames that may hold the page (none), nosniff and the referrer
 * policy; the two workers' scripts, which a meta tag does not reach, with
 * a policy of their own in place of the page's. */
export const kHostHeaders = {
  all: { 'X-Content-Type-Options': 'nosniff', 'Referrer-Policy': 'no-referrer' },
  page: "frame-ancestors 'none'",
  'worker/worker.js': "default-src 'none'; script-src 'wasm-unsafe-eval'; connect-src 'self'",
  'service_worker.js': "default-src 'none'; connect-src 'self'",
};

/** http.server's own handler, with the host's headers, each answer kept out
 * of HTTP caches where asked:
 * python3 -c kServer <port> <folder> <headers as JSON> <no-store: 0 or 1>. */
const kServer = `
import functools, http.server, json, sys, urllib.parse
headers = json.loads(sys.argv[3])
no_store = sys.argv[4] == '1'
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        path = urllib.parse.urlsplit(self.path).path.lstrip('/')
        for name, value in headers['all'].items():
            self.send_header(name, value)
        self.send_header('Content-Security-Policy', headers.get(path, headers['page']))
        if no_store:
            self.send_header('Cache-Control', 'no-store')
        super().end_headers()
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])),
    functools.partial(Handler, directory=sys.argv[2])).serve_forever()
`;

/** Serves `dir`. Returns {url, stop}, the page's address ending in
 * BELVRAND_WEB_QUERY (such as ?build=asyncify). */
export async function serve(/** @type {string} */ dir, { noStore = false } = {}) {
  if (!fs.existsSync(path.join(dir, 'index.html'))) throw new Error(`${dir} holds no index.html`);
  const port = await freePort();
  const server = spawn(
    process.env.BELVRAND_PYTHON || 'python3',
    ['-c', kServer, String(port), dir, JSON.stringify(kHostHeaders), noStore ? '1' : '0'],
    { stdio: 'ignore' },
  );
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const url = `http://127.0.0.1:${port}/`;
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
  };
  try {
    await poll(
      async () => {
        if (server.exitCode !== null) throw new Error(`the page server exited with ${server.exitCode}`);
        try {
          const response = await fetch(url, { signal: AbortSignal.timeout(1000) });
          await response.arrayBuffer();
          return response.ok;
        } catch {
          return false; // not listening yet
        }
      },
      { timeout: 15_000, interval: 50, what: `the page server on port ${port}` },
    );
  } catch (error) {
    await stop();
    throw error;
  }
  return { url: url + (process.env.BELVRAND_WEB_QUERY ?? ''), stop };
}
