// The lines that Up recalls, kept from one visit to the next over an
// in-memory storage: what is kept and what is not, the cut to the newest
// lines, several tabs at once, the forget, a refused storage and a stored
// value that is not the page's.
//
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/stored_history.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { kHistoryKey, StoredHistory } from '../../../web/page/stored_history.js';
import { rules } from './built_rules.mjs';

/** @type {import('../../../web/page/stored_history.js').HistoryRules} */
const kRules = rules.history;
const kLines = kRules.historyLines;
const kLongest = kRules.longestHistoryLine;

/** localStorage as a browser keeps it for one origin, shared by its tabs;
 * `refuse` makes a method throw as a browser's does when it refuses. */
class MemoryStorage {
  constructor() {
    /** @type {Map<string, string>} */
    this.values = new Map();
    /** @type {Set<'getItem' | 'setItem' | 'removeItem'>} */
    this.refuse = new Set();
  }

  getItem(/** @type {string} */ key) {
    if (this.refuse.has('getItem')) throw new DOMException('refusé', 'SecurityError');
    return this.values.get(key) ?? null;
  }

  setItem(/** @type {string} */ key, /** @type {string} */ value) {
    if (this.refuse.has('setItem')) throw new DOMException('plein', 'QuotaExceededError');
    this.values.set(key, String(value));
  }

  removeItem(/** @type {string} */ key) {
    if (this.refuse.has('removeItem')) throw new DOMException('refusé', 'SecurityError');
    this.values.delete(key);
  }
}

/** A page's history over `storage`: a tab, or the next visit. */
const tab = (/** @type {MemoryStorage | null} */ storage) => new StoredHistory({ storage, rules: kRules });

/** `count` distinct lines, numbered from `from`. */
const numbered = (/** @type {number} */ count, from = 0) =>
  Array.from({ length: count }, (_, i) => `setpower ${from + i}`);

test('the lines read come back at the next visit, in their order, under the key of their own', () => {
  const storage = new MemoryStorage();
  storage.setItem('belvrand.screenReader', 'on');
  const first = tab(storage);
  assert.deepEqual(first.lines(), [], 'a first visit recalls nothing');
  first.add(['setmatrix 3']);
  first.add(['setpower 1', ';-)matrix']);
  assert.deepEqual(tab(storage).lines(), ['setmatrix 3', 'setpower 1', ';-)matrix']);
  assert.deepEqual([...storage.values.keys()], ['belvrand.screenReader', kHistoryKey]);
  assert.equal(storage.getItem('belvrand.screenReader'), 'on', 'another setting is left as it was');
});

test('the lines kept are those that Up recalls', () => {
  /** @type {[string, string[][], string[]][]} */
  const rows = [
    // [what the row pins, the lines read in each add(), what is recalled]
    ['an empty line', [['', 'a']], ['a']],
    ['blanks alone, each of the console\'s', [[' ', '\t', ' \t\v\f\r ', 'b']], ['b']],
    ['blanks around words are kept', [['  setpower 2 ']], ['  setpower 2 ']],
    ['a control character, which no typed line holds', [['a\tb', 'a\x1b[2J', 'c']], ['c']],
    ['half a surrogate pair, which no typed line holds', [['a\ud800', '\udc00b', 'c']], ['c']],
    ['a repeat of the line before', [['x', 'x', 'y', 'x']], ['x', 'y', 'x']],
    ['a repeat across two reads', [['x'], ['x', 'y']], ['x', 'y']],
    ['a repeat across a blank line', [['x', '', 'x']], ['x']],
    ['letters of two, three and four bytes, marks', [['é e\u0301 日本 \u{1F600}']], ['é e\u0301 日本 \u{1F600}']],
    ['the longest line, in ASCII', [['a'.repeat(kLongest)]], ['a'.repeat(kLongest)]],
    ['a byte more: in its console only', [['a'.repeat(kLongest + 1), 'b']], ['b']],
    ['the longest line, in three-byte letters', [['€'.repeat(Math.floor(kLongest / 3)) + 'a'.repeat(kLongest % 3)]],
      ['€'.repeat(Math.floor(kLongest / 3)) + 'a'.repeat(kLongest % 3)]],
    ['a byte more, in three-byte letters', [['€'.repeat(Math.floor(kLongest / 3)) + 'a'.repeat(kLongest % 3 + 1)]], []],
    ['a line too long leaves the line before as the newest', [['x', 'a'.repeat(kLongest + 1), 'x']], ['x']],
  ];
  for (const [pins, reads, recalled] of rows) {
    const storage = new MemoryStorage();
    const page = tab(storage);
    for (const lines of reads) page.add(lines);
    assert.deepEqual(page.lines(), recalled, `${pins}: in the tab`);
    assert.deepEqual(tab(storage).lines(), recalled, `${pins}: at the next visit`);
  }
});

test('the newest lines are kept, the console\'s count of them', () => {
  /** @type {[string, number[]][]} */
  const rows = [
    // [what the row pins, how many lines each add() reads]
    ['one line a read, one past the count', Array(kLines + 1).fill(1)],
    ['a paste of twice the count in one read', [2 * kLines + 5]],
    ['the count exactly', [kLines - 1, 1]],
  ];
  for (const [pins, reads] of rows) {
    const storage = new MemoryStorage();
    const page = tab(storage);
    let read = 0;
    for (const count of reads) {
      page.add(numbered(count, read));
      read += count;
    }
    const newest = numbered(Math.min(read, kLines), Math.max(read - kLines, 0));
    assert.deepEqual(page.lines(), newest, `${pins}: in the tab`);
    assert.deepEqual(tab(storage).lines(), newest, `${pins}: at the next visit`);
    assert.equal(JSON.parse(/** @type {string} */ (storage.getItem(kHistoryKey))).length, newest.length, pins);
  }
});

test('several tabs at once all keep their lines, in the order they were read', () => {
  const storage = new MemoryStorage();
  const a = tab(storage);
  const b = tab(storage);
  const c = tab(storage);
  assert.deepEqual([a.lines(), b.lines(), c.lines()], [[], [], []]);
  a.add(['a1']);
  b.add(['b1', 'b2']);
  a.add(['a2']);
  c.add(['a2', 'c1']);  // a2 repeats the newest line kept, another tab's
  b.add(['b3']);
  assert.deepEqual(tab(storage).lines(), ['a1', 'b1', 'b2', 'a2', 'c1', 'b3']);

  // The cut goes by the lines of all the tabs.
  a.add(numbered(kLines - 2));
  b.add(['b4']);
  assert.deepEqual(tab(storage).lines(), ['b3', ...numbered(kLines - 2), 'b4']);
});

test('forgetting empties the storage, and no other tab brings the lines back', () => {
  const storage = new MemoryStorage();
  const a = tab(storage);
  const b = tab(storage);
  a.add(['setmatrix 3', 'setpower 1']);
  b.add(['>>abc']);
  a.forget();
  assert.deepEqual(a.lines(), [], 'in the tab');
  assert.equal(storage.getItem(kHistoryKey), null, 'in the storage');
  assert.deepEqual(tab(storage).lines(), [], 'at the next visit');
  b.add(['b2']);
  a.add(['a2']);
  assert.deepEqual(tab(storage).lines(), ['b2', 'a2'], 'the lines read after the forget');
});

test('a refused storage keeps the lines for the visit, and throws nothing', () => {
  /** @type {[string, (storage: MemoryStorage) => MemoryStorage | null, string[]][]} */
  const rows = [
    // [what the row pins, the storage a page is given, what the next visit recalls]
    ['no storage (a browser that keeps no site data)', () => null, []],
    ['a storage that refuses to be read', (s) => {
      s.refuse.add('getItem');
      return s;
    }, []],
    ['a full quota from the start', (s) => {
      s.refuse.add('setItem');
      return s;
    }, []],
  ];
  for (const [pins, given, nextVisit] of rows) {
    const storage = new MemoryStorage();
    const page = tab(given(storage));
    page.add(['setmatrix 3']);
    page.add(['setmatrix 3', 'setpower 1']);
    assert.deepEqual(page.lines(), ['setmatrix 3', 'setpower 1'], `${pins}: recalled in the visit`);
    storage.refuse.clear();
    assert.deepEqual(tab(storage).lines(), nextVisit, `${pins}: at the next visit`);
    page.forget();
    assert.deepEqual(page.lines(), [], `${pins}: forgotten`);
  }
});

test('a quota reached on the way: the lines stored before are kept, the later ones for the visit', () => {
  const storage = new MemoryStorage();
  const page = tab(storage);
  page.add(['a', 'b']);
  storage.refuse.add('setItem');
  page.add(['c']);
  // Past the refusal the storage is left alone: another tab's line is not
  // read into this one, which keeps its own list.
  storage.refuse.clear();
  tab(storage).add(['other']);
  page.add(['d']);
  assert.deepEqual(page.lines(), ['a', 'b', 'c', 'd'], 'in the visit');
  assert.deepEqual(tab(storage).lines(), ['a', 'b', 'other'], 'at the next visit');
});

test('a stored value that is not a list of lines recalls only the lines it holds, and is written over', () => {
  /** @type {[string, string, string[]][]} */
  const rows = [
    // [what the row pins, the stored value, what is recalled]
    ['not JSON', 'setmatrix 3\nsetpower 1', []],
    ['a text cut short', '["setmatrix 3","setpo', []],
    ['an object', '{"0":"setmatrix 3"}', []],
    ['a string', '"setmatrix 3"', []],
    ['null', 'null', []],
    ['values of other kinds among the lines', '["a",1,null,["b"],{"c":1},true,"d"]', ['a', 'd']],
    ['blank lines and repeats', '["", " ", "a", "a", "\\t", "a", "b"]', ['a', 'b']],
    ['control characters, which no typed line holds', '["\\u001b[2Jx","a\\u0000b","\\u009b1m","\\u007f","ok"]', ['ok']],
    ['halves of surrogate pairs alone', '["a\\ud83d","\\ude00b","\\ud83d\\ude00"]', ['\u{1F600}']],
    ['a line too long', JSON.stringify(['a'.repeat(kLongest + 1), 'ok']), ['ok']],
    ['more lines than the count', JSON.stringify(numbered(kLines + 3)), numbered(kLines, 3)],
  ];
  for (const [pins, value, recalled] of rows) {
    const storage = new MemoryStorage();
    storage.setItem(kHistoryKey, value);
    const page = tab(storage);
    assert.deepEqual(page.lines(), recalled, pins);
    page.add(['new']);
    const next = [...recalled, 'new'].slice(-kLines);
    assert.deepEqual(tab(storage).lines(), next, `${pins}: at the next visit`);
    assert.deepEqual(JSON.parse(/** @type {string} */ (storage.getItem(kHistoryKey))), next, `${pins}: written over`);
  }
});
