// The build that the page runs: the one its address asks for, else JSPI's
// where the browser has it, else the asyncified one.
//
//   node --test tests/web/modules/startup.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { chooseBuild, hasJspi } from '../../../web/page/startup.js';

test('the build follows the query, then what the browser has', () => {
  /** @type {[string, boolean, string][]} */
  const rows = [
    // [query, JSPI there, build]
    ['', true, 'jspi'],
    ['', false, 'asyncify'],
    ['?build=asyncify', true, 'asyncify'],
    ['?build=jspi', false, 'jspi'],
    ['?build=other', false, 'asyncify'],
    ['?a=1&build=asyncify', true, 'asyncify'],
  ];
  for (const [query, jspi, build] of rows) assert.equal(chooseBuild(query, jspi), build, `${query} ${jspi}`);
});

test('JSPI is there when both of its functions are', () => {
  const fn = () => {};
  const wasm = (/** @type {object} */ parts) => /** @type {typeof WebAssembly} */ (/** @type {unknown} */ (parts));
  assert.equal(hasJspi(wasm({ Suspending: fn, promising: fn })), true);
  assert.equal(hasJspi(wasm({ Suspending: fn })), false);
  assert.equal(hasJspi(wasm({})), false);
});
