// Leaving the terminal from the keyboard: Escape, then Tab or Shift-Tab,
// goes to the browser, which moves the focus; every other Tab completes.
//
//   node --test tests/web/modules/focus.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { TabExit } from '../../../web/page/focus.js';

/** A keydown of `key`, with `keyCode` and the modifiers of `with`. */
function down(/** @type {string} */ key, { keyCode = 0, ctrl = false, alt = false, composing = false } = {}) {
  return { type: 'keydown', key, keyCode, ctrlKey: ctrl, altKey: alt, metaKey: false, isComposing: composing };
}
const up = (/** @type {string} */ key) => ({ ...down(key), type: 'keyup' });

test('Tab after Escape goes to the browser, and only that Tab', () => {
  /** @type {[string, ReturnType<typeof down>[], boolean[]][]} */
  const rows = [
    // [what it pins, the key events in order, whether the terminal takes each]
    ['Tab alone completes', [down('Tab')], [true]],
    ['Escape then Tab leaves', [down('Escape'), up('Escape'), down('Tab')], [true, true, false]],
    ['Shift between them keeps it: Shift-Tab', [down('Escape'), down('Shift'), down('Tab')], [true, true, false]],
    ["WebKitGTK's Shift-Tab", [down('Escape'), down('Shift'), down('Unidentified', { keyCode: 9 })], [true, true, false]],
    ['a letter between them: Tab completes', [down('Escape'), down('s'), down('Tab')], [true, true, true]],
    ['the next Tab completes again', [down('Escape'), down('Tab'), down('Tab')], [true, false, true]],
    ['Ctrl-Tab is not Tab', [down('Escape'), down('Tab', { ctrl: true }), down('Tab')], [true, true, true]],
    ['Alt-Escape does not arm it', [down('Escape', { alt: true }), down('Tab')], [true, true]],
    ["an input method's Escape does not arm it", [down('Escape', { composing: true }), down('Tab')], [true, true]],
  ];
  for (const [what, events, takes] of rows) {
    const exit = new TabExit();
    assert.deepEqual(events.map((event) => exit.takes(event)), takes, what);
  }
});

test('once the terminal has lost the focus, Tab completes', () => {
  const exit = new TabExit();
  exit.takes(down('Escape'));
  exit.left();
  assert.equal(exit.takes(down('Tab')), true);
});
