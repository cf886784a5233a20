// The one way each thread takes the other's messages: by its type, and a
// message of any other type is an error, not a silent default; and the
// worker's address, which names its build.
//
//   node --test tests/web/modules/protocol.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { dispatch, kProgramFiles, workerAddress, workerBuild } from '../../../web/common/protocol.js';

test('a message goes to the handler of its type, and any other is refused', () => {
  /** @type {unknown[]} */
  const seen = [];
  /** @type {import('../../../web/common/protocol.js').Handlers<{type: 'read'} | {type: 'cut', limit: number}>} */
  const handlers = { read: (m) => seen.push(m.type), cut: (m) => seen.push(m.limit) };
  dispatch({ type: 'read' }, handlers);
  dispatch({ type: 'cut', limit: 7 }, handlers);
  assert.deepEqual(seen, ['read', 7]);
  for (const message of [{ type: 'rien' }, { type: 'toString' }, {}, null, 'read']) {
    assert.throws(() => dispatch(/** @type {any} */ (message), handlers), /message inconnu/, JSON.stringify(message));
  }
  assert.deepEqual(seen, ['read', 7]);
});

test('the worker\'s address names its build, which the worker reads back', () => {
  for (const build of /** @type {import('../../../web/common/protocol.js').Build[]} */ (Object.keys(kProgramFiles))) {
    // A page at an address with a query and a fragment of its own.
    const address = workerAddress('https://example.org/belvrand/?build=x#lignes', build);
    assert.equal(address.origin + address.pathname, 'https://example.org/belvrand/worker/worker.js');
    assert.equal(workerBuild(address.href), build);
  }
  for (const query of ['', '?build=', '?build=toString', '?build=__proto__', '?build=JSPI', '?autre=jspi']) {
    assert.equal(workerBuild(`https://example.org/worker/worker.js${query}`), null, query);
  }
});
