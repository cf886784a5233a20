// The page's line editor in a real browser: each editing key on the screen
// and in what the console reads, Tab, Up and Down, Ctrl-C on a line and
// Ctrl-D, with the bytes the save button downloads, which must be those the
// native console writes for the same lines.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/editing.test.mjs
//
// harness/runs.json says which programs each run takes. Timings are reported,
// and fail a test only past generous bounds: bench/web.mjs measures.

import assert from 'node:assert/strict';
import { native, typed } from './harness/index.mjs';
import { assertBytes, Enter, key, pageSuite, textRows } from './suite.mjs';

const suite = pageSuite();
const { test, withPage } = suite;

/** @typedef {import('./harness/console_page.mjs').KeyPress} KeyPress */

// Each case: the keys pressed, then the line and the cursor's column that
// the screen must show before Enter hands that line to the console.
const kEditingCases = [
  { name: 'Backspace', keys: ['setmatriz', key('Backspace'), 'x 5'], line: 'setmatrix 5', x: 11 },
  { name: 'Home then typing', keys: ['matrix 7', key('Home'), 'set'], line: 'setmatrix 7', x: 3 },
  { name: 'Ctrl-A then typing', keys: ['etpower 3', key('Control+a'), 's'], line: 'setpower 3', x: 1 },
  {
    name: 'Left and Right',
    keys: ['setmatrix 19', key('ArrowLeft'), key('ArrowLeft'), '2', key('ArrowRight'), '0'],
    line: 'setmatrix 2109',
    x: 13,
  },
  { name: 'Delete', keys: ['xsetpower 4', key('Home'), key('Delete')], line: 'setpower 4', x: 0 },
  { name: 'Ctrl-D inside a line', keys: ['xsetpower 1', key('Control+a'), key('Control+d')], line: 'setpower 1', x: 0 },
  {
    name: 'Ctrl-K',
    keys: ['setmatrix 8 !', key('ArrowLeft'), key('ArrowLeft'), key('Control+k')],
    line: 'setmatrix 8',
    x: 11,
  },
  {
    name: 'Ctrl-U',
    keys: ['zzz setpower 6', key('Home'), ...Array(4).fill(key('ArrowRight')), key('Control+u')],
    line: 'setpower 6',
    x: 0,
  },
  { name: 'Ctrl-W', keys: ['setmatrix 3 bonjour', key('Control+w')], line: 'setmatrix 3 ', x: 12 },
  { name: 'Ctrl-W after blanks', keys: ['setpower 2 abc  ', key('Control+w')], line: 'setpower 2 ', x: 11 },
  {
    name: 'Ctrl-W inside a line',
    keys: ['setmatrix 4 foo bar', ...Array(4).fill(key('ArrowLeft')), key('Control+w')],
    line: 'setmatrix 4  bar',
    x: 12,
  },
  { name: 'End', keys: ['setmatrix', key('Home'), key('End'), ' 9'], line: 'setmatrix 9', x: 11 },
  { name: 'Ctrl-E', keys: ['setpower', key('Control+a'), key('Control+e'), ' 12'], line: 'setpower 12', x: 11 },
  {
    name: 'Left and Backspace at the start',
    keys: ['?', key('Home'), key('ArrowLeft'), key('Backspace'), 'x'],
    line: 'x?',
    x: 1,
  },
  { name: 'Backspace over a letter of two bytes', keys: ['setmatrixé', key('Backspace'), ' 6'], line: 'setmatrix 6', x: 11 },
  {
    name: 'wide letters',
    keys: ['日本 bonjour é', key('Home'), key('ArrowRight'), key('Delete')],
    line: '日 bonjour é',
    x: 2,
  },
  // Some drivers hand an emoji over in its two surrogate halves.
  { name: 'an emoji, Left over it, then a letter', keys: ['a😀', key('ArrowLeft'), 'b'], line: 'ab😀', x: 2 },
  // Capitals and spaces are what xterm.js takes from a keypress and leaves
  // in its text field; WebKitGTK types an emoji as a commit with no
  // composition, which made the whole field typed again with it.
  { name: 'capitals and a space, then an emoji', keys: ['Ab cd', '😀'], line: 'Ab cd😀', x: 7 },
  {
    name: 'Right, Delete and Ctrl-D at the end',
    keys: ['setpower 9', key('ArrowRight'), key('Delete'), key('Control+d')],
    line: 'setpower 9',
    x: 10,
  },
];

test('the editing keys change the line on screen and what the console reads', async () => {
  await withPage(async (console) => {
    const lines = [];
    const rows = textRows(native(''));
    for (const { name, keys, line, x } of kEditingCases) {
      await console.keys(keys);
      const screen = await console.waitRow(line);
      assert.equal(screen.x, x, `${name}: the cursor's column`);
      await console.keys([Enter]);
      await console.waitState('reading');
      assert.equal(await console.state(), 'reading', `${name}: the console ended`);
      // The line stays on screen, the console's answer below it.
      const before = native(typed(...lines));
      lines.push(line);
      const after = native(typed(...lines));
      rows.push(line, ...textRows(after.subarray(before.length)));
      await console.waitSaved(after.length);
      assert.deepEqual(await console.transcript(), rows, `${name}: the screen`);
    }
    assertBytes(await console.saved(), native(typed(...lines)), 'the saved output');
  });
});

// Each case: the keys, then what the screen shows from the cursor's row
// upward, the cursor's column, and what more is typed before Enter.
const kCompletionCases = [
  { name: 'a unique command word', keys: ['setm', key('Tab')], rows: ['setmatrix '], x: 10, more: '4' },
  { name: ';-)matrix', keys: [';', key('Tab')], rows: [';-)matrix '], x: 10, more: '' },
  {
    name: 'two command words listed',
    keys: ['set', key('Tab')],
    rows: ['set', 'setmatrix  setpower', 'set'],
    x: 3,
    more: 'power 0',
  },
  {
    name: 'a later word',
    keys: ['setmatrix 2 setp', key('Tab')],
    rows: ['setmatrix 2 setpower '],
    x: 21,
    more: '1',
  },
  { name: 'no command word', keys: ['bonj', key('Tab')], rows: ['bonj'], x: 4, more: 'our' },
];

test('control characters pasted, C0, DEL and C1, are never drawn, and the screen stays', async () => {
  await withPage(async (console) => {
    const banner = textRows(native(''))[0];
    // The 8-bit CSI would erase the screen, NEL would move the cursor; an
    // 8-bit DCS goes with its string, up to its ST.
    await console.paste('a\u009b2Jb\u0085c\x1b[2Jd\x7fe\u009b?1049h\x0c\u0090x\u009cf\n');
    const line = 'abcef';
    await console.waitSaved(native(typed(line)).length);
    const { rows, y } = await console.screen();
    assert.equal(rows[0], banner, 'the banner is gone from the screen');
    assert.deepEqual(rows.slice(1, y), [line, 'Commande incorrecte.'], 'the rows after the banner');
    assertBytes(await console.saved(), native(typed(line)), 'the saved output');
  });
});

test('Tab completes a command word or lists the candidates', async () => {
  await withPage(async (console) => {
    const lines = [];
    for (const { name, keys, rows, x, more } of kCompletionCases) {
      await console.keys(keys);
      for (let i = rows.length - 1; i > 0; i -= 1) await console.waitRow(rows[rows.length - 1 - i], { offset: -i });
      const screen = await console.waitRow(rows[rows.length - 1]);
      assert.equal(screen.x, x, `${name}: the cursor's column`);
      await console.keys([more, Enter]);
      await console.waitState('reading');
      const line = `${rows.at(-1)}${more}`;
      lines.push(line);
      await console.waitSaved(native(typed(...lines)).length);
    }
    assertBytes(await console.saved(), native(typed(...lines)), 'the saved output');
  });
});

test('Up and Down recall the lines typed, neither blank ones nor repeats', async () => {
  await withPage(async (console) => {
    const entered = ['setmatrix 11', 'setpower 22', 'setpower 22', '', '   ', 'bonjour'];
    for (const line of entered) {
      await console.keys([line, Enter]);
      await console.waitState('reading');
    }
    const up = key('ArrowUp');
    const down = key('ArrowDown');
    // Each step: a key, and the line then shown.
    const steps = [
      ['zz', 'zz'],
      [up, 'bonjour'],
      [up, 'setpower 22'],
      [up, 'setmatrix 11'],
      [up, 'setmatrix 11'],
      [down, 'setpower 22'],
      [down, 'bonjour'],
      [down, 'zz'],
      [down, 'zz'],
      [up, 'bonjour'],
      [up, 'setpower 22'],
      [key('Backspace'), 'setpower 2'],
      ['3', 'setpower 23'],
    ];
    for (const [step, shown] of /** @type {[string | KeyPress, string][]} */ (steps)) {
      await console.keys([step]);
      const screen = await console.waitRow(shown);
      assert.equal(screen.x, shown.length, `the cursor after ${JSON.stringify(step)}`);
    }
    await console.keys([Enter]);
    entered.push('setpower 23');
    await console.waitState('reading');
    // The recalled line, entered again, is not kept twice.
    for (const [step, shown] of /** @type {[KeyPress, string][]} */ ([[up, 'setpower 23'], [Enter, ''],
      [up, 'setpower 23'], [up, 'bonjour']])) {
      await console.keys([step]);
      if (step === Enter) {
        entered.push('setpower 23');
        await console.waitState('reading');
      }
      await console.waitRow(shown);
    }
    await console.keys([key('Control+u'), Enter]);
    entered.push('');
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed(...entered)), 'the saved output');
  });
});

test('Ctrl-C drops the line being typed, and a dialogue keeps waiting', async () => {
  await withPage(async (console) => {
    const ctrlC = key('Control+c');
    await console.keys(['bonjour', ctrlC]);
    await console.waitRow('bonjour^C', { offset: -1 });
    assert.equal((await console.waitRow('')).x, 0);
    assert.equal(await console.state(), 'reading');

    await console.keys(['setmatrix', Enter]);
    await console.waitState('reading');
    await console.waitScreen('veuillez entrez la duree des boucles');
    await console.keys(['99', ctrlC]);
    await console.waitRow('99^C', { offset: -1 });
    assert.equal(await console.state(), 'reading');
    await console.keys(['42', Enter]);
    await console.waitState('reading');
    await console.waitRow('Reglage du temps de la matrice a 42', { offset: -1 });
    // The dropped lines are not recalled.
    await console.keys([key('ArrowUp')]);
    await console.waitRow('42');
    await console.keys([key('ArrowUp')]);
    await console.waitRow('setmatrix');
    await console.keys([key('ArrowUp')]);
    await console.waitRow('setmatrix');
    await console.keys([key('Control+u'), ';-)matrix', Enter]);
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed('setmatrix', '42', ';-)matrix')), 'the saved output');
  });
});

// Each case: the lines entered before Ctrl-D on an empty line.
const kEndCases = [
  { name: 'at a command', lines: ['setmatrix 5 setpower 2', 'bonjour'] },
  { name: 'in a dialogue', lines: ['setmatrix 5', 'setpower'] },
];

for (const { name, lines } of kEndCases) {
  test(`Ctrl-D on an empty line ends the input ${name}`, async () => {
    await withPage(async (console) => {
      for (const line of lines) {
        await console.keys([line, Enter]);
        await console.waitState('reading');
      }
      await console.keys([key('Control+d')]);
      await console.waitState('ended');
      await console.waitScreen('La console s\'est terminée (statut 0).');
      assert.match(await console.status(), /s'est terminée \(statut 0\)/);
      assertBytes(await console.saved(), native(typed(...lines)), 'the saved output');
    });
  });
}
