// Pastes in a real browser: a thousand lines read and shown as typed and
// kept for Up, Ctrl-C in a pasted run, with the bytes the save button
// downloads, which must be those the native console writes, the keys
// that paste what the clipboard holds, and a paste of a terminal's colours
// and links, of which only the text is typed.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/paste.test.mjs
//
// harness/runs.json says which programs each run takes. Timings are reported,
// and fail a test only past generous bounds: bench/web.mjs measures.

import assert from 'node:assert/strict';
import { native, typed } from './harness/index.mjs';
import { assertBytes, checkInterrupted, Enter, key, kLongRun, pageSuite } from './suite.mjs';

const suite = pageSuite();
const { test, withPage } = suite;

/** Lines of every kind: settings entries in every base, out of range, with
 * no digit, ignored and unknown words, transcriptions, runs with nothing to
 * show, and lines wider than the terminal. No two alike. */
function pastedLines(/** @type {number} */ count) {
  const entries = ['12', '-7', '0x1F', '017', '+99999999999', '-0x', 'abc', '0', '-2147483649', '0X7fffffff'];
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    const entry = entries[i % entries.length];
    switch (i % 8) {
      case 0: lines.push(`setmatrix ${entry} ${i}`); break;
      case 7: lines.push(`>>w${i} bonjour`); break;
      case 1: lines.push(`setpower ${entry} s${i}`); break;
      case 2: lines.push(`bonjour ? ;x >x s${i}`); break;
      case 3: lines.push(`setmatrix 0 ;-)matrix${i}`); break;
      case 4: lines.push(`setmatrix ${i} setpower -${i} ;-)matrix`); break;
      case 5: lines.push(Array.from({ length: 40 }, (_, j) => `s${i}.${j}`).join(' ')); break;
      default: lines.push(`  setpower  ${i}   `); break;
    }
  }
  return lines;
}

test('a pasted thousand lines are read and shown as typed, and kept for Up', async (t) => {
  const lines = pastedLines(1010);
  const expected = native(typed(...lines));
  // The screen of the same lines typed one at a time, each once the console
  // reads: what the paste must show.
  /** @type {string[]} */
  let typedRows = [];
  await withPage(async (console) => {
    await console.evaluate(async (all) => {
      for (const line of all) {
        window.belvrand.type(`${line}\r`);
        await new Promise((resolve) => {
          const look = () => (window.belvrand.state === 'reading' ? resolve(undefined) : setTimeout(look, 1));
          look();
        });
      }
    }, lines);
    await console.waitSaved(expected.length, 60_000);
    typedRows = await console.transcript();
  });
  await withPage(async (console) => {
    const start = Date.now();
    await console.paste(typed(...lines));
    await console.waitSaved(expected.length, 60_000);
    t.diagnostic(`${lines.length} pasted lines answered in ${Date.now() - start} ms`);
    assertBytes(await console.saved(), expected, 'the saved output');
    // The scrollback keeps as many rows as the terminal's height allows,
    // which the engine may make another in the other page: the rows that
    // both keep are compared.
    const pastedRows = await console.transcript();
    const kept = Math.min(pastedRows.length, typedRows.length);
    assert.ok(kept > 900, `${pastedRows.length} and ${typedRows.length} rows`);
    assert.deepEqual(pastedRows.slice(-kept), typedRows.slice(-kept),
      'the rows of the paste and of the lines typed one at a time');

    await console.keys([key('ArrowUp')]);
    await console.waitRow(lines[lines.length - 1]);
    await console.keys([key('ArrowUp')]);
    await console.waitRow(lines[lines.length - 2]);
    // 1000 lines are kept: the oldest recalled is the eleventh pasted.
    await console.keys(Array(998).fill(key('ArrowUp')));
    await console.waitRow(lines[10]);
    await console.keys([key('ArrowUp')]);
    await console.waitRow(lines[10]);
    await console.keys([Enter]);
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed(...lines, lines[10])), 'the saved output after Up');
  });
});

test('Ctrl-C in a pasted run drops the lines pasted after it, which Up does not recall', async () => {
  await withPage(async (console) => {
    const run = `${kLongRun} ;-)matrix`;
    const prefix = native(typed(kLongRun)).length;
    await console.paste(typed(run, 'bonjour', '>>abc', 'setmatrix 5'));
    await console.waitFor((n) => window.belvrand.outputSize > n, [prefix + 1048576], { what: 'a megabyte of frames' });
    assert.equal(await console.state(), 'running');
    await console.keys([key('Control+c')]);
    await console.waitState('reading');
    // Up recalls the run's line, read before the Ctrl-C, and no line after.
    await console.keys([key('ArrowUp')]);
    await console.waitRow(run);
    await console.keys([key('ArrowUp')]);
    await console.waitRow(run);
    await console.keys([key('Control+u'), 'setpower 3', Enter]);
    await console.waitState('reading');
    checkInterrupted(await console.saved(), ['setpower 3']);
  });
});

test('Ctrl-V pastes what the clipboard holds, as Ctrl-Shift-V does, and the hint on keys names it', async () => {
  await withPage(async (console) => {
    const hint = await console.evaluate(() => document.querySelector('header .keys')?.textContent ?? '');
    assert.match(hint, /Ctrl-V pour coller/);
    // The session's link is put on the clipboard by the page's own button,
    // in every engine: a line without its end.
    await console.keys(['setpower 2', Enter]);
    await console.waitState('reading');
    await console.click('#session-link');
    await console.waitFor(() => document.getElementById('status')?.textContent?.startsWith('Lien de la session copié'), [],
      { what: 'the link copied' });
    const link = /** @type {string} */ (await console.evaluate(() => window.belvrand.sessionLink()));
    const lines = ['setpower 2'];
    for (const paste of ['Control+v', 'Control+Shift+v']) {
      await console.keys([key(paste)]);
      await console.waitRow(link);
      await console.keys([Enter]);
      await console.waitState('reading');
      lines.push(link);
    }
    const expected = native(typed(...lines));
    await console.waitSaved(expected.length);
    assertBytes(await console.output(), expected, 'the lines pasted');
  });
});

test('a paste of colours and OSC 8 links draws nothing in colour, and types their text alone', async () => {
  await withPage(async (console) => {
    // A transcription's bytes follow every character of its line.
    await console.paste('\x00O\x1b[31mROUGE\x1b[0m \x1b]8;;https://example.org/\x07lien\x1b]8;;\x1b\\ \x9b32mvert\n' +
      '>>O\x1b[1mgras\x1b[0m\x1bOP\n');
    const lines = ['OROUGE lien vert', '>>Ogras'];
    await console.waitSaved(native(typed(...lines)).length);
    await console.waitState('reading');
    assertBytes(await console.output(), native(typed(...lines)), 'the lines typed');
    const transcript = await console.transcript();
    for (const line of lines) assert.ok(transcript.some((row) => row.startsWith(line)), `${line} on the screen`);
    // Every cell as the terminal's buffer holds it: default colours, no attribute.
    const styled = await console.evaluate(() => {
      const buffer = window.terminal.buffer.active;
      /** @type {string[]} */
      const cells = [];
      for (let y = 0; y < buffer.length; y += 1) {
        const row = buffer.getLine(y);
        for (let x = 0; row !== undefined && x < row.length; x += 1) {
          const cell = row.getCell(x);
          if (cell !== undefined && (!cell.isFgDefault() || !cell.isBgDefault() || cell.isBold() || cell.isUnderline() ||
            cell.isInverse() || cell.isItalic() || cell.isDim())) cells.push(`${x},${y} ${cell.getChars()}`);
        }
      }
      return cells;
    });
    assert.deepEqual(styled, [], 'cells drawn in colour or with an attribute');
  });
});
