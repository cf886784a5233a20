// What the page does with its service worker's answers: a newer version
// ready is said once in the status line, the same version says nothing, and
// a message of any other type fails loudly.
//
//   node --test tests/web/modules/offline.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { kUpdateReady, Updates } from '../../../web/page/offline.js';

test('a newer version ready is said once; the same version says nothing', () => {
  /** @type {string[]} */
  const said = [];
  const updates = new Updates((notice) => said.push(notice));
  updates.heard({ type: 'version', page: 'a', newest: 'a' });
  assert.deepEqual(said, []);
  updates.heard({ type: 'version', page: 'a', newest: 'b' });
  updates.heard({ type: 'version', page: 'a', newest: 'c' });
  assert.deepEqual(said, [kUpdateReady]);
  assert.equal(updates.notice, kUpdateReady);
});

test('an answer of no type the protocol names fails loudly', () => {
  const updates = new Updates(() => assert.fail('nothing is said'));
  for (const data of [{ type: 'versions', page: 'a', newest: 'b' }, { page: 'a', newest: 'b' }, null]) {
    assert.throws(() => updates.heard(/** @type {any} */ (data)), /message inconnu/, JSON.stringify(data));
  }
});
