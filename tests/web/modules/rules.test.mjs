// The console's rules as the page has them from rules.wasm: the words of a
// run's progress, row for row those of the native progress line's test, from
// the table that both read; and what a blank is, the word reader's own rule.
//
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/rules.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';

import { rules } from './built_rules.mjs';

/** The rows of tests/progress_text_cases.tsv. */
function progressRows() {
  const table = readFileSync(new URL('../../progress_text_cases.tsv', import.meta.url), 'utf8');
  return table
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('#'))
    .map((line) => {
      const [what, frames, total, seconds, text] = line.split('\t');
      return { what, frames: Number(frames), total: Number(total), seconds: Number(seconds), text };
    });
}

test('the progress says frames, share, rate and time left as the native line does', () => {
  const { progress } = rules;
  const rows = progressRows();
  assert.ok(rows.length > 0, 'no rows in the table');
  for (const { what, frames, total, seconds, text } of rows) {
    assert.equal(progress.text(frames, total, seconds), text, what);
  }
  // The page shows it first after half a second, then at most five times a
  // second, as the native line does.
  assert.deepEqual([progress.firstShow, progress.redraw], [500, 200]);
});

test('a blank is whitespace of the C locale, and no other character', () => {
  const cases = [
    ...[' ', '\t', '\n', '\v', '\f', '\r'].map((c) => ({ c, blank: true })),
    // Around the range of \t to \r, the C1 line end, the no-break space
    // and the ideographic space, and a character beyond the 16 bits.
    ...['\b', '\x0e', '\x1f', '!', 'a', '\u0085', '\u00a0', '\u3000', '😀'].map((c) => ({ c, blank: false })),
  ];
  for (const { c, blank } of cases) assert.equal(rules.line.isBlank(c), blank, JSON.stringify(c));
});
