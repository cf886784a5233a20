// How a host completes the imports of a module of the console's: what it
// gives, ENOSYS for the other WASI functions, and an error naming any other
// import it lacks or gives in vain; and the exports a host calls, each
// there or named as missing. Over small modules written here byte by byte.
//
//   node --test tests/web/modules/wasm_imports.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { checkedExports, completeImports, ERRNO_NOSYS } from '../../../web/common/wasm_imports.js';

/** A name as WebAssembly's binary format writes it: its length, its bytes. */
const name = (/** @type {string} */ text) => [text.length, ...new TextEncoder().encode(text)];
/** A section: its id, its length, its bytes. */
const section = (/** @type {number} */ id, /** @type {number[]} */ bytes) => [id, bytes.length, ...bytes];

/** A module that imports each function `imports` ([module, name], all of
 * type () -> i32) and exports each of `exports`, a function that returns 7,
 * and a memory. */
function moduleOf(/** @type {[string, string][]} */ imports, /** @type {string[]} */ exports = []) {
  const bytes = [0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00];
  bytes.push(...section(1, [1, 0x60, 0, 1, 0x7f]));
  bytes.push(...section(2, [imports.length, ...imports.flatMap(([from, field]) => [...name(from), ...name(field), 0, 0])]));
  bytes.push(...section(3, [exports.length, ...exports.map(() => 0)]));
  bytes.push(...section(5, [1, 0, 1]));
  const exported = exports.flatMap((field, i) => [...name(field), 0, imports.length + i]);
  bytes.push(...section(7, [exports.length + 1, ...exported, ...name('memory'), 2, 0]));
  bytes.push(...section(10, [exports.length, ...exports.flatMap(() => [4, 0, 0x41, 7, 0x0b])]));
  return new WebAssembly.Module(new Uint8Array(bytes));
}

const given = () => 1;

test('a host gives its functions and ENOSYS for the other WASI functions', () => {
  const module = moduleOf([['wasi_snapshot_preview1', 'fd_write'], ['wasi_snapshot_preview1', 'poll_oneoff'],
    ['belvrand', 'run_begins']]);
  const imports = completeImports(module, { wasi_snapshot_preview1: { fd_write: given }, belvrand: { run_begins: given } });
  const wasi = /** @type {Record<string, Function>} */ (imports.wasi_snapshot_preview1);
  assert.equal(wasi.fd_write, given);
  assert.equal(wasi.poll_oneoff(), ERRNO_NOSYS);
  assert.equal(/** @type {Record<string, Function>} */ (imports.belvrand).run_begins, given);
  // An import object is all the module asks for.
  new WebAssembly.Instance(module, imports);
});

test('an import that the host lacks, or a function it gives that no one imports, fails by its name', () => {
  /** @type {{what: string, imports: [string, string][], provided: Record<string, Record<string, Function>>,
   *   error: RegExp}[]} */
  const cases = [
    { what: 'a page function renamed in the module', imports: [['belvrand', 'run_start']],
      provided: { belvrand: { run_begins: given } }, error: /belvrand\.run_start/ },
    { what: 'a module of another name', imports: [['env', 'abort']], provided: {}, error: /env\.abort/ },
    { what: 'a page function that the module does not import', imports: [],
      provided: { belvrand: { run_ends: given } }, error: /belvrand\.run_ends/ },
  ];
  for (const { what, imports, provided, error } of cases) {
    assert.throws(() => completeImports(moduleOf(imports), provided), error, what);
  }
});

test('the exports a host calls are there, or the missing ones are named', () => {
  const instance = new WebAssembly.Instance(moduleOf([], ['complete', 'progress']), {});
  const exports = checkedExports(instance, ['complete', 'progress']);
  assert.equal(exports.complete(), 7);
  assert.ok(exports.memory instanceof WebAssembly.Memory);
  assert.throws(() => checkedExports(instance, ['complete', 'progress_redraw', 'line_buffer']),
    /export absent du module : progress_redraw, line_buffer/);
});
