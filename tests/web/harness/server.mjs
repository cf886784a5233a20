// A plain static server for the page's folder: python's http.server, which
// sends no header of its own choosing beyond the content's type and length,
// on the loopback interface alone. With `noStore`, each answer says
// "Cache-Control: no-store", so that the browser's HTTP cache keeps
// nothing: what the page loads with the server gone can only come from its
// service worker.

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

/** http.server's own handler, each answer kept out of HTTP caches:
 * python3 -c kNoStoreServer <port> <folder>. */
const kNoStoreServer = `
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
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
    noStore
      ? ['-c', kNoStoreServer, String(port), dir]
      : ['-m', 'http.server', '--bind', '127.0.0.1', String(port), '-d', dir],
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
