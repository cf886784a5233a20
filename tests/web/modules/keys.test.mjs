// Which key events are the paste key that the terminal lets the browser
// take, on layouts with and without Latin letters.
//
//   node --test tests/web/modules/keys.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { isPasteKey } from '../../../web/page/input/keys.js';

test('Ctrl-V is the paste key, with no other modifier, wherever the layout puts V', () => {
  const none = { ctrlKey: false, shiftKey: false, altKey: false, metaKey: false };
  const ctrl = { ...none, ctrlKey: true };
  /** @type {[string, import('../../../web/page/input/keys.js').KeyChord, boolean][]} */
  const rows = [
    ['Ctrl-V', { ...ctrl, key: 'v', code: 'KeyV' }, true],
    ['Ctrl-V with Caps Lock', { ...ctrl, key: 'V', code: 'KeyV' }, true],
    ['Ctrl-V where Dvorak puts V', { ...ctrl, key: 'v', code: 'KeyK' }, true],
    ['Ctrl and the key of V where a Latin layout puts another letter', { ...ctrl, key: 'k', code: 'KeyV' }, false],
    ['Ctrl and the key of V on a Cyrillic layout', { ...ctrl, key: 'м', code: 'KeyV' }, true],
    ['V alone', { ...none, key: 'v', code: 'KeyV' }, false],
    ['Ctrl-Shift-V, the browser\'s own', { ...ctrl, shiftKey: true, key: 'V', code: 'KeyV' }, false],
    ['Ctrl-Alt-V', { ...ctrl, altKey: true, key: 'v', code: 'KeyV' }, false],
    ['Ctrl-Meta-V', { ...ctrl, metaKey: true, key: 'v', code: 'KeyV' }, false],
    ['Ctrl-C', { ...ctrl, key: 'c', code: 'KeyC' }, false],
  ];
  for (const [what, event, paste] of rows) assert.equal(isPasteKey(event), paste, what);
});
