// The one way each thread takes the other's messages: by its type, and a
// message of any other type is an error, not a silent default.
//
//   node --test tests/web/modules/protocol.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { dispatch } from '../../../web/common/protocol.js';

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
