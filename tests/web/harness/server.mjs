// A plain static server for the page's folder: python's http.server, which
// sends no header of its own choosing beyond the content's type and length,
// on the loopback interface alone.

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

/** Serves `dir`. Returns {url, stop}, the page's address ending in
 * BELVRAND_WEB_QUERY (such as ?build=asyncify). */
export async function serve(/** @type {string} */ dir) {
  if (!fs.existsSync(path.join(dir, 'index.html'))) throw new Error(`${dir} holds no index.html`);
  const port = await freePort();
  const server = spawn(
    process.env.BELVRAND_PYTHON || 'python3',
    ['-m', 'http.server', '--bind', '127.0.0.1', String(port), '-d', dir],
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
