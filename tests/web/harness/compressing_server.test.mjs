// The compressing server of the page's benchmark, on a small folder of its
// own: which bytes it sends for each file and encoding asked for, and that
// nothing outside the folder is ever sent.
//
//   node --test tests/web/harness/compressing_server.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import zlib from 'node:zlib';
import { serveCompressed } from './compressing_server.mjs';

const top = fs.mkdtempSync(path.join(os.tmpdir(), 'belvrand-compressing-server-'));
const root = path.join(top, 'page');
const kScript = 'export const a = 1;\n'.repeat(50);
const kStyle = 'body { color: red; }\n'.repeat(50);
const kIndex = '<!doctype html><title>x</title>\n';
/** Siblings that are not the file's own compression, so that an answer
 * shows which one was sent. */
const kBrotliMark = Buffer.from('brotli sibling');
const kGzipMark = Buffer.from('gzip sibling');

/** @type {Awaited<ReturnType<typeof serveCompressed>>} */
let server;
/** @type {Awaited<ReturnType<typeof serveCompressed>>} */
let plain;

before(async () => {
  fs.mkdirSync(path.join(root, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(root, 'a.js'), kScript);
  fs.writeFileSync(path.join(root, 'a.js.br'), kBrotliMark);
  fs.writeFileSync(path.join(root, 'a.js.gz'), kGzipMark);
  fs.writeFileSync(path.join(root, 'sub', 'b.css'), kStyle);
  fs.writeFileSync(path.join(root, 'index.html'), kIndex);
  fs.writeFileSync(path.join(root, 'icon.png'), Buffer.alloc(600, 7));
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret\n');
  fs.symlinkSync(path.join(top, 'secret.txt'), path.join(root, 'link.txt'));
  server = await serveCompressed(root);
  plain = await serveCompressed(root, { precompressed: false });
});

after(async () => {
  await server.stop();
  await plain.stop();
  fs.rmSync(top, { recursive: true, force: true });
});

/** The answer to a request for the raw `target`, sent as it is (no
 * normalising of its dots). */
function ask(/** @type {string} */ url, /** @type {string} */ target, { method = 'GET', encoding = '' } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(new URL(url), {
      method, path: target, headers: encoding ? { 'Accept-Encoding': encoding } : {},
    }, (response) => {
      /** @type {Buffer[]} */
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({
        status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks),
      }));
    });
    request.on('error', reject);
    request.end();
  }).then((/** @type {{status: number, headers: http.IncomingHttpHeaders, body: Buffer}} */ answer) => answer);
}

test('each file is sent in the encoding the browser takes, its sibling first', async () => {
  const identity = (/** @type {Buffer} */ body) => body;
  const rows = [
    // [server, path, Accept-Encoding, Content-Encoding sent, the body decoded, what it must be]
    ['server', '/a.js', 'gzip, deflate, br', 'br', identity, kBrotliMark],
    ['server', '/a.js', 'gzip', 'gzip', identity, kGzipMark],
    ['server', '/a.js', 'br;q=0, gzip', 'gzip', identity, kGzipMark],
    ['server', '/a.js', 'BR', 'br', identity, kBrotliMark],
    ['server', '/a.js', '', undefined, identity, Buffer.from(kScript)],
    ['server', '/sub/b.css', 'br, gzip', 'gzip', zlib.gunzipSync, Buffer.from(kStyle)],
    ['server', '/sub/b.css', 'br', undefined, identity, Buffer.from(kStyle)],
    ['server', '/icon.png', 'br, gzip', undefined, identity, Buffer.alloc(600, 7)],
    ['server', '/', 'gzip', 'gzip', zlib.gunzipSync, Buffer.from(kIndex)],
    ['server', '/sub/', '', 404, identity, null],
    ['plain', '/a.js', 'br, gzip', 'gzip', zlib.gunzipSync, Buffer.from(kScript)],
  ];
  for (const [which, target, encoding, sent, decode, wanted] of rows) {
    const what = `${which} ${target} for ${JSON.stringify(encoding)}`;
    const answer = await ask((which === 'server' ? server : plain).url, /** @type {string} */ (target),
      { encoding: /** @type {string} */ (encoding) });
    if (sent === 404) {
      assert.equal(answer.status, 404, what);
      continue;
    }
    assert.equal(answer.status, 200, what);
    assert.equal(answer.headers['content-encoding'], sent, what);
    assert.equal(Number(answer.headers['content-length']), answer.body.length, what);
    assert.deepEqual(/** @type {(b: Buffer) => Buffer} */ (decode)(answer.body), wanted, what);
  }
});

test('the types that browsers want, the varying encoding said, HEAD without a body', async () => {
  const script = await ask(server.url, '/a.js', { encoding: 'gzip' });
  assert.equal(script.headers['content-type'], 'text/javascript; charset=utf-8');
  assert.equal(script.headers.vary, 'Accept-Encoding');
  assert.equal((await ask(server.url, '/sub/b.css')).headers['content-type'], 'text/css; charset=utf-8');
  assert.equal((await ask(server.url, '/')).headers['content-type'], 'text/html; charset=utf-8');
  const head = await ask(server.url, '/a.js', { method: 'HEAD', encoding: 'gzip' });
  assert.deepEqual([head.status, head.body.length, head.headers['content-length']], [200, 0, String(kGzipMark.length)]);
  assert.equal((await ask(server.url, '/a.js', { method: 'POST' })).status, 405);
});

test('nothing outside the folder is sent, however the path is written', async () => {
  for (const target of ['/../secret.txt', '/%2e%2e/secret.txt', '/sub/../../secret.txt', '/..%2fsecret.txt',
    '/link.txt', '/a.js%00', '/sub%5c..%5c..%5csecret.txt', '/%zz', '/missing.js']) {
    const answer = await ask(server.url, target);
    assert.equal(answer.status, 404, target);
    assert.ok(!answer.body.toString().includes('secret'), target);
  }
});

test('the bytes sent are counted, headers and all', async () => {
  const before = server.sent();
  const answer = await ask(server.url, '/sub/b.css');
  // The count is taken once the answer is out, whatever the socket does next.
  const sent = server.sent() - before;
  assert.ok(sent > answer.body.length && sent < answer.body.length + 1000,
    `${sent} bytes counted for a body of ${answer.body.length}`);
  // Once the last answer is out, its count; before the first, none.
  assert.equal(server.sentBy(Date.now() + 1000), server.sent());
  assert.ok(server.sentBy(0) === 0 && server.sentBy(Date.now() - 60_000) === 0);
});
