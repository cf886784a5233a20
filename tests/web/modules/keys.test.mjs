// How what the terminal sends splits into keys, and which key events are
// the paste key that the terminal lets the browser take, on layouts with
// and without Latin letters.
//
//   node --test tests/web/modules/keys.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { isPasteKey, splitKeys } from '../../../web/page/input/keys.js';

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

test('what the terminal sends splits into whole sequences, single controls and text', () => {
  /** @type {[string, string, string[]][]} */
  const rows = [
    // [what the row pins, data, keys]
    ['a bare O, then a line end', 'O\rsetpower 1\r', ['O', '\r', 'setpower 1', '\r']],
    ['a bare [, then a Tab', '[\t[1;5\r', ['[', '\t', '[1;5', '\r']],
    ['a CSI cut short by a line end', '\x1b[1;5\rx', ['\x1b[1;5', '\r', 'x']],
    ['an SS3 cut short by a line end', '\x1bO\rx', ['\x1bO', '\r', 'x']],
    ['the keys of xterm.js', '\x1b[A\x1bOD\x1b[3~\x1b[1;5C\x1b[200~', ['\x1b[A', '\x1bOD', '\x1b[3~', '\x1b[1;5C', '\x1b[200~']],
    ['colour around text', '\x00O\x1b[31mROUGE\x1b[0m', ['\x00', 'O', '\x1b[31m', 'ROUGE', '\x1b[0m']],
    ['an OSC 8 link, ended by BEL and by ST', '\x1b]8;;https://example.org/\x07lien\x1b]8;;\x1b\\',
      ['\x1b]8;;https://example.org/\x07', 'lien', '\x1b]8;;\x1b\\']],
    ['a control string cut short by a line end', '\x1b]0;titre\rsuite', ['\x1b]0;titre', '\r', 'suite']],
    ['DCS, SOS, PM and APC', '\x1bPq#0\x1b\\\x1bXs\x07\x1b^p\x07\x1b_a\x07', ['\x1bPq#0\x1b\\', '\x1bXs\x07', '\x1b^p\x07', '\x1b_a\x07']],
    ['the 8-bit forms', '\x9b2J\x8fP\x9d0;t\x9cx\x85', ['\x9b2J', '\x8fP', '\x9d0;t\x9c', 'x', '\x85']],
    ['ESC, an intermediate and a final', '\x1b(Bx\x1b#8', ['\x1b(B', 'x', '\x1b#8']],
    ['Alt with a key', '\x1bb\x1b.', ['\x1bb', '\x1b.']],
    ['ESC before a control or past ASCII is ESC alone', '\x1b\x1b[A\x1b\ré', ['\x1b', '\x1b[A', '\x1b', '\r', 'é']],
    ['an ESC after ESC [ ends the CSI', '\x1b[1\x1b[B', ['\x1b[1', '\x1b[B']],
    ['a lone surrogate leaves the text, a pair stays', 'a\ud800b\u{1F600}\udc00', ['ab\u{1F600}']],
  ];
  for (const [what, data, keys] of rows) assert.deepEqual(splitKeys(data), keys, what);
});
