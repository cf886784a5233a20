// The page for a phone and for a screen reader: the row of keys tapped on a
// touch screen (where the engine emulates one), the "Lecteur d'écran"
// control with what its live region announces, the page's help, and
// axe-core's rules over the whole page (in every engine).
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/access.test.mjs

import assert from 'node:assert/strict';
import axe from 'axe-core';
import { native, splitInterrupted, typed } from './harness/index.mjs';
import { assertBytes, Enter, kLongRun, key, pageSuite } from './suite.mjs';

const suite = pageSuite();
const { test, withPage } = suite;

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */
/** @typedef {import('node:test').TestContext} TestContext */

// ---------------------------------------------------------------------------
// The row of keys, at a touch screen.

/** A test on an emulated phone with a touch screen, skipped where the
 * engine has none; `options` open its page. */
function touchTest(/** @type {string} */ name,
  /** @type {(console: ConsolePage, t: TestContext) => Promise<void>} */ body,
  /** @type {import('./harness/engine.mjs').OpenOptions} */ options = {}) {
  test(name, async (t) => {
    if (!suite.engine.can('mobile')) {
      t.skip(`${suite.engine.name} emulates no touch screen`);
      return;
    }
    await withPage((console) => body(console, t), { ...options, mobile: true });
  });
}

/** Before the page's scripts: every size that the terminal has at an
 * animation frame, from the first frame that finds the terminal to the
 * tenth after its console first reads, in window.sizesSeen ('40x37': its
 * columns and rows); window.sizesDone then. */
function watchSizes() {
  /** @type {string[]} */
  const seen = [];
  Object.assign(window, { sizesSeen: seen, sizesDone: false });
  let reading = 0;
  const look = () => {
    const { belvrand } = window;
    if (belvrand !== undefined) {
      const screen = belvrand.screen();
      const size = `${screen.columns}x${screen.rows.length}`;
      if (seen.at(-1) !== size) seen.push(size);
      if (belvrand.state === 'reading') reading += 1;
    }
    if (reading < 10) requestAnimationFrame(look);
    else window.sizesDone = true;
  };
  requestAnimationFrame(look);
}

/** The layout of the page, and where the focus is. */
function layout(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    const element = (/** @type {string} */ selector) => /** @type {HTMLElement} */ (document.querySelector(selector));
    /** @returns {DOMRect} */
    const box = (/** @type {string} */ selector) => element(selector).getBoundingClientRect().toJSON();
    const row = element('#keys');
    return {
      innerHeight: window.innerHeight,
      terminal: box('#terminal'),
      row: row.hidden ? null : box('#keys'),
      rowDisplay: getComputedStyle(row).display,
      keysLine: getComputedStyle(element('header .keys')).display,
      rows: window.belvrand.screen().rows.length,
      cols: window.belvrand.screen().columns,
    };
  });
}

/** Where the focus is: 'terminal' for the terminal's input. */
function focus(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    const active = document.activeElement;
    if (active !== null && active === window.belvrand.keyboardInput) return 'terminal';
    return active?.getAttribute('data-key') ?? active?.id ?? active?.tagName ?? null;
  });
}

/** Taps the row's key `name` and checks that the focus stayed. */
async function tapKey(/** @type {ConsolePage} */ console, /** @type {string} */ name) {
  await console.tap(`#keys [data-key="${name}"]`);
  assert.equal(await focus(console), 'terminal', `the focus after a tap on ${name}`);
}

/** Watches the terminal's input from now on for any loss of the focus. */
function watchFocus(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    window.focusLost = 0;
    window.belvrand.keyboardInput?.addEventListener('blur', () => {
      window.focusLost = (window.focusLost ?? 0) + 1;
    });
  });
}

touchTest('a phone: the row of keys under the terminal, which keeps 75% of the height', async (console, t) => {
  const l = await layout(console);
  assert.ok(l.row !== null, 'no row of keys');
  assert.equal(l.keysLine, 'none', "the header's line on the keys is still shown");
  assert.ok(Math.abs(l.row.bottom - l.innerHeight) <= 1, `the row ends at ${l.row.bottom} of ${l.innerHeight}`);
  assert.ok(l.terminal.bottom <= l.row.top + 1, 'the row covers the terminal');
  const share = l.terminal.height / l.innerHeight;
  t.diagnostic(`at 390x844: the terminal ${l.terminal.height.toFixed(0)} px (${(100 * share).toFixed(1)}%), ` +
    `the row ${l.row.height.toFixed(0)} px, ${l.cols} columns and ${l.rows} rows`);
  assert.ok(share >= 0.75, `the terminal has ${(100 * share).toFixed(1)}% of the height`);
  const names = await console.evaluate(() =>
    [...document.querySelectorAll('#keys button')].map((button) => button.getAttribute('data-key')));
  assert.deepEqual(names.sort(),
    ['ArrowDown', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'Control', 'Control+c', 'Control+d', 'Tab']);
});

touchTest('a phone: the terminal is fitted once, to the room that the row of keys leaves it', async (console) => {
  await console.waitFor(() => window.sizesDone === true, [], { what: 'ten frames of the console reading' });
  const seen = await console.evaluate(() => window.sizesSeen);
  const { rows, columns } = await console.screen();
  // A fit before the row is shown leaves the terminal taller for a frame.
  assert.deepEqual(seen, [`${columns}x${rows.length}`], 'the sizes of the terminal, frame after frame');
}, { preload: watchSizes });

touchTest('a phone: taps complete, recall, move, clear with the sticky Ctrl and end the input', async (console) => {
  await console.tap('#terminal');
  assert.equal(await focus(console), 'terminal');
  await watchFocus(console);
  const ctrl = () => console.evaluate(() =>
    document.querySelector('#keys [data-key="Control"]')?.getAttribute('aria-pressed'));
  // Each step: a tap on a key of the row, text typed (as an on-screen
  // keyboard types it, into the terminal's input) or a key pressed; then
  // the line shown and the cursor's column.
  /** @type {[string | {key: string} | {tap: string}, string, number][]} */
  const steps = [
    ['setm', 'setm', 4],
    [{ tap: 'Tab' }, 'setmatrix ', 10],
    ['4', 'setmatrix 4', 11],
    [Enter, '', 0],
    ['bonjour', 'bonjour', 7],
    [{ tap: 'Control' }, 'bonjour', 7],
    ['u', '', 0],
    ['x', 'x', 1],
    [{ tap: 'ArrowUp' }, 'setmatrix 4', 11],
    [{ tap: 'ArrowDown' }, 'x', 1],
    [{ tap: 'ArrowUp' }, 'setmatrix 4', 11],
    [{ tap: 'ArrowLeft' }, 'setmatrix 4', 10],
    ['1', 'setmatrix 14', 11],
    [{ tap: 'ArrowRight' }, 'setmatrix 14', 12],
    [Enter, '', 0],
  ];
  for (const [step, line, x] of steps) {
    const tapped = typeof step === 'object' && 'tap' in step ? step.tap : null;
    if (tapped !== null) await tapKey(console, tapped);
    else await console.keys([/** @type {string | {key: string}} */ (step)]);
    const screen = await console.waitRow(line);
    assert.equal(screen.x, x, `the cursor after ${JSON.stringify(step)}`);
    // Ctrl shows while it is held, and lets go after the next letter.
    assert.equal(await ctrl(), String(tapped === 'Control'), `Ctrl after ${JSON.stringify(step)}`);
  }
  await console.waitState('reading');
  await tapKey(console, 'Control+d');
  await console.waitState('ended');
  assert.equal(await console.evaluate(() => window.focusLost), 0, 'the terminal lost the focus');
  assertBytes(await console.saved(), native(typed('setmatrix 4', 'setmatrix 14')), 'the saved output');
});

// During a run the status line grows by a line or two on a phone, and the
// terminal fits the room left only at the next frame: on a busy page a
// finger lifted from a key can be handled before that frame. The line grows
// here as the finger lifts, before the row of keys handles the lift.
touchTest('a phone: a key lifted where it went down types, even when the page moved meanwhile; slid off, nothing', async (console) => {
  await console.tap('#terminal');
  const growStatus = () => {
    window.addEventListener('touchend', () => {
      /** @type {HTMLElement} */ (document.getElementById('status')).textContent =
        'Animation : 1234567 / 2147483647 images (0 %), 315 Mo/s, reste 29 min. Ctrl-C pour interrompre. ' +
        'Plus de 64 Mio de sortie : le fichier enregistré sera coupé à cette taille.';
    }, { capture: true, once: true });
  };
  const cases = [
    { what: 'lifted where it went down, the status line grown meanwhile', whileDown: growStatus, line: 'setmatrix ' },
    { what: 'slid off onto the terminal', liftOver: '#terminal', line: 'setm' },
  ];
  for (const { what, whileDown, liftOver, line } of cases) {
    await console.evaluate(() => { /** @type {HTMLElement} */ (document.getElementById('status')).textContent = ''; });
    await console.keys(['setm']);
    await console.waitRow('setm');
    await console.tap('#keys [data-key="Tab"]', { whileDown, liftOver });
    // A letter typed after the tap shows that the tap has been handled.
    await console.keys(['x']);
    const screen = await console.waitRow(`${line}x`).catch((/** @type {Error} */ error) => assert.fail(`${what}: ${error.message}`));
    assert.equal(screen.x, line.length + 1, `${what}: the cursor`);
    await console.keys([key('Control+u')]);
    await console.waitRow('');
  }
});

touchTest('a phone: a tap on Ctrl-C stops a run after a whole frame, settings and cells kept', async (console, t) => {
  await console.tap('#terminal');
  await watchFocus(console);
  await console.keys([kLongRun, Enter]);
  await console.waitState('reading');
  const before = native(typed(kLongRun)).length;
  await console.keys([';-)matrix', Enter]);
  // Frames are coming: a megabyte of them saved.
  await console.waitFor((n) => window.belvrand.outputSize > n, [before + 1048576]);
  await tapKey(console, 'Control+c');
  await console.waitState('reading');
  const after = 'setmatrix 1 ;-)matrix >>abc !';
  await console.keys([after, Enter]);
  await console.waitState('ended');
  assert.equal(await console.evaluate(() => window.focusLost), 0, 'the terminal lost the focus');

  // The frames, as many as a run of that length writes, then the same
  // answers as the native console's after such a run.
  const saved = await console.saved();
  assertBytes(saved.subarray(0, before), native(typed(kLongRun)), 'the output before the run');
  const { count, frames, rest } = splitInterrupted(saved, before);
  const same = native(typed(`setmatrix ${count} setpower 1`, ';-)matrix', after));
  const samePrefix = native(typed(`setmatrix ${count} setpower 1`)).length;
  assertBytes(frames, same.subarray(samePrefix, samePrefix + frames.length), `the ${count} frames`);
  assert.equal(same[samePrefix + frames.length], 10, 'the run ends its line');
  assertBytes(rest, same.subarray(samePrefix + frames.length + 1), 'the output after the run');
  t.diagnostic(`${count} frames before the tap took`);
});

touchTest('a phone: when a keyboard takes the bottom of the screen, the line typed stays in view', async (console) => {
  await console.tap('#terminal');
  // More lines than the terminal has rows, then the view scrolled back.
  const lines = Array.from({ length: 30 }, (_, i) => `setpower ${i}`);
  for (const line of lines) await console.keys([line, Enter]);
  await console.waitSaved(native(typed(...lines)).length);
  await console.keys(['bonjour']);
  await console.waitRow('bonjour');
  const before = await layout(console);
  await console.evaluate(() => window.belvrand.scroll(-10));
  // What an on-screen keyboard leaves of a 390x844 phone's screen.
  await console.setViewport({ width: 390, height: 480 });
  await console.waitFor((rows) => window.belvrand.screen().rows.length < rows, [before.rows]);
  const view = () => console.evaluate(() => {
    const screen = window.belvrand.screen();
    return {
      cursorRow: screen.y + screen.scrolledBack,
      rows: screen.rows.length,
      screenBottom: window.belvrand.screenBox().bottom,
      rowTop: document.getElementById('keys')?.getBoundingClientRect().top ?? 0,
      height: window.visualViewport?.height ?? 0,
      line: screen.rows[screen.y],
    };
  });
  const shrunk = await view();
  assert.equal(shrunk.line, 'bonjour');
  assert.ok(shrunk.cursorRow >= 0 && shrunk.cursorRow < shrunk.rows,
    `the cursor's row is ${shrunk.cursorRow} of the ${shrunk.rows} shown`);
  assert.ok(shrunk.screenBottom <= shrunk.rowTop + 1 && shrunk.rowTop < shrunk.height,
    `the terminal ends at ${shrunk.screenBottom}, the row begins at ${shrunk.rowTop}, of ${shrunk.height}`);
});

// ---------------------------------------------------------------------------
// Without a touch screen, and the screen reader control: in every engine.

test('at a fine pointer there is no row of keys, and the header lists the keys', async () => {
  await withPage(async (console) => {
    const l = await layout(console);
    assert.equal(l.row, null, 'a row of keys at a fine pointer');
    assert.equal(l.rowDisplay, 'none');
    assert.notEqual(l.keysLine, 'none');
    assert.ok(Math.abs(l.terminal.bottom - l.innerHeight) <= 1, 'the terminal does not reach the bottom');
  });
});

/** The live region: its text, its announcements, and whether anything
 * keeps it from the accessibility tree. */
function region(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    const element = /** @type {HTMLElement} */ (document.getElementById('announcements'));
    let hidden = false;
    for (let /** @type {HTMLElement | null} */ e = element; e !== null; e = e.parentElement) {
      if (e.hidden || e.getAttribute('aria-hidden') === 'true' || getComputedStyle(e).display === 'none') hidden = true;
    }
    return {
      role: element.getAttribute('role'),
      live: element.getAttribute('aria-live'),
      hidden,
      text: element.textContent,
      items: [...element.children].map((item) => item.textContent),
    };
  });
}

/** What xterm.js shows a screen reader: its mode, its input's label, and
 * whether its own live region is kept silent. */
function terminalAccess(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    const own = document.querySelector('#terminal .xterm-accessibility .live-region');
    return {
      control: /** @type {HTMLInputElement} */ (document.getElementById('screen-reader')).checked,
      mode: window.belvrand.screenReaderMode,
      tree: document.querySelector('#terminal .xterm-accessibility-tree') !== null,
      label: window.belvrand.keyboardInput?.getAttribute('aria-label'),
      ownSilent: own === null || (own.getAttribute('aria-hidden') === 'true' && !own.hasAttribute('aria-live')),
    };
  });
}

/** Turns the control on or off with a click, then gives the terminal the
 * focus back. */
async function turnScreenReader(/** @type {ConsolePage} */ console, /** @type {boolean} */ on) {
  if ((await terminalAccess(console)).control !== on) await console.click('#screen-reader');
  await console.waitFor((o) => window.belvrand.screenReaderMode === o, [on]);
  await console.click('#terminal');
}

/** The region's text stays small whatever the console wrote. */
const kRegionBytes = 2048;

test('with "Lecteur d\'écran" on, the answers, the transcription, a whole run and the lines recalled are announced', async (t) => {
  await withPage(async (console) => {
    const off = await terminalAccess(console);
    assert.deepEqual(off, { control: false, mode: false, tree: false, label: 'Saisie du terminal', ownSilent: true });
    await turnScreenReader(console, true);
    assert.deepEqual(await terminalAccess(console),
      { control: true, mode: true, tree: true, label: 'Saisie du terminal', ownSilent: true });
    const r = await region(console);
    assert.ok(r.role === 'log' || r.live === 'polite', 'the region is no live region');
    assert.equal(r.hidden, false, 'the region is hidden from the accessibility tree');

    // Each case: a line, then the announcements it adds, as they are read.
    const cases = [
      { line: 'bonjour', said: ['Commande incorrecte.'] },
      // Letters, then 254 bytes of 0x01, which the terminal does not show.
      { line: '>>abc', said: ['bc'] },
      {
        line: 'setmatrix 2000 setpower 1 ;-)matrix',
        said: [
          ['-----------------------setmatrix------------', 'veuillez entrez la duree des boucles',
            'Reglage du temps de la matrice a 2000', '----------------setpower------------',
            'Vitesse de calcul du processeur ?', 'Processeur regle pour la matrice a 1'].join('\n'),
          'Animation en cours.',
          'Animation terminée : 2000 images.',
        ],
      },
    ];
    const lines = [];
    for (const { line, said } of cases) {
      const count = (await region(console)).items.length;
      lines.push(line);
      await console.keys([line, Enter]);
      await console.waitSaved(native(typed(...lines)).length);
      const { items } = await region(console);
      assert.deepEqual(items.slice(count), said, `what ${line} announces`);
    }
    const { text } = await region(console);
    t.diagnostic(`the region holds ${Buffer.byteLength(text)} bytes after a run of 2000 frames`);
    assert.ok(Buffer.byteLength(text) < kRegionBytes, `the region holds ${Buffer.byteLength(text)} bytes`);

    // Keys whose effect the typing does not tell: the line is read out,
    // or the candidates listed and the line.
    const edits = [
      { keys: ['setp', key('Tab')], said: 'setpower' },
      { keys: [key('Control+u'), key('ArrowUp')], said: cases[2].line },
      { keys: [key('ArrowUp')], said: cases[1].line },
      { keys: [key('ArrowDown')], said: cases[2].line },
      { keys: [key('Control+u'), 'set', key('Tab')], said: 'setmatrix  setpower\nset' },
    ];
    for (const { keys, said } of edits) {
      await console.keys(keys);
      await console.waitFor(
        (s) => document.getElementById('announcements')?.lastElementChild?.textContent === s,
        [said],
        {
          what: `the line announced after ${JSON.stringify(keys)}`,
          seen: async () => `the region holds ${JSON.stringify((await region(console)).items)}`,
        },
      );
    }
    assert.equal(await console.state(), 'reading');
  });
});

test('with "Lecteur d\'écran" on, Ctrl-C during a run is announced, and no frame is read', async () => {
  await withPage(async (console) => {
    await turnScreenReader(console, true);
    await console.keys([`${kLongRun} ;-)matrix`, Enter]);
    await console.waitFor(() => document.getElementById('announcements')?.lastElementChild?.textContent === 'Animation en cours.');
    await console.waitFor((n) => window.belvrand.outputSize > n, [4 * 1048576]);
    await console.keys([key('Control+c')]);
    await console.waitState('reading');
    const { items, text } = await region(console);
    assert.deepEqual(items.slice(-2), ['Animation en cours.', 'Animation interrompue.']);
    assert.ok(Buffer.byteLength(text) < kRegionBytes, `the region holds ${Buffer.byteLength(text)} bytes`);
  });
});

test('the screen reader control is remembered over a reload, on and off', async () => {
  await withPage(async (console) => {
    for (const on of [true, false]) {
      await turnScreenReader(console, on);
      await console.reload();
      const access = await terminalAccess(console);
      assert.equal(access.control, on, 'the control after a reload');
      assert.equal(access.mode, on, 'screenReaderMode after a reload');
      assert.equal(access.label, 'Saisie du terminal');
      await console.click('#terminal');
      await console.keys(['bonjour', Enter]);
      await console.waitSaved(native(typed('bonjour')).length);
      const { items } = await region(console);
      // The banner, then the answer, or nothing with the control off.
      assert.deepEqual(items, on ? [native('').toString().trim(), 'Commande incorrecte.'] : []);
    }
  });
});

// ---------------------------------------------------------------------------
// The keyboard alone, and the focus after a click: in every engine.

/** Where the focus is: 'terminal', 'outside' the page (the browser's own
 * controls), or the element's id ('summary' for the help's). */
function focused(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    if (!document.hasFocus()) return 'outside';
    const active = document.activeElement;
    if (active !== null && active === window.belvrand.keyboardInput) return 'terminal';
    if (active?.tagName === 'SUMMARY') return 'summary';
    return active?.id || active?.tagName || null;
  });
}

/** Waits until the page's focus is on `where`, whether or not the window
 * has it (Firefox's panel of downloads takes it). */
function waitFocus(/** @type {ConsolePage} */ console, /** @type {string} */ where) {
  return console.waitFor((w) => {
    const active = document.activeElement;
    const now = active !== null && active === window.belvrand.keyboardInput ? 'terminal'
      : active?.tagName === 'SUMMARY' ? 'summary' : active?.id;
    return now === w;
  }, [where], { what: `the focus on ${where}`, seen: async () => `it is on ${await focused(console)}` });
}

test('from the keyboard alone: Escape then Shift-Tab or Tab leaves the terminal, Tab alone completes, every control leads back', async () => {
  const link = `${suite.server.url}#saisie=${encodeURIComponent('setpower 1\n')}`;
  await withPage(async (console) => {
    await console.waitFor(() => document.getElementById('link-offer')?.hidden === false, [], { what: 'the link offered' });
    await waitFocus(console, 'terminal');
    const hints = await console.evaluate(() => ({
      line: document.querySelector('header .keys')?.textContent?.replace(/\s+/g, ' ') ?? '',
      help: document.getElementById('help')?.textContent?.replace(/\s+/g, ' ') ?? '',
    }));
    assert.match(hints.line, /Échap puis Tab pour sortir du terminal/);
    assert.match(hints.help, /Échap puis Tab sort du terminal vers la commande suivante de la page, Échap puis Maj-Tab vers la précédente ; Tab seul complète/);

    await console.keys(['setm', key('Tab')]);
    await console.waitRow('setmatrix ');
    // Every control, from the terminal back to the first, one Shift-Tab each.
    const controls = ['link-ignore', 'link-replay', 'show-picture', 'screen-reader', 'forget-history', 'session-link',
      'save-output', 'summary'];
    await console.keys([key('Escape'), key('Shift+Tab')]);
    const back = [await focused(console)];
    for (let i = 1; i < controls.length; i += 1) {
      await console.keys([key('Shift+Tab')]);
      back.push(await focused(console));
    }
    assert.deepEqual(back, controls, 'the controls, Shift-Tab after Shift-Tab');
    const forth = [];
    for (let i = 1; i < controls.length; i += 1) {
      await console.keys([key('Tab')]);
      forth.push(await focused(console));
    }
    await console.keys([key('Tab')]);
    forth.push(await focused(console));
    assert.deepEqual(forth, [...controls.slice(0, -1).reverse(), 'terminal'], 'the controls, Tab after Tab');
    // Back in the terminal, the line as it was, and Tab completes again.
    await console.keys(['4', Enter, 'setp', key('Tab')]);
    await console.waitRow('setpower ');
    // Nothing comes after the terminal: Escape then Tab leaves the page
    // (or its document, or comes round to its first control), and completes
    // nothing.
    await console.keys([key('Control+u'), 'setm', key('Escape'), key('Tab')]);
    assert.notEqual(await focused(console), 'terminal');
    const { rows, y } = await console.screen();
    assert.equal(rows[y], 'setm', 'the line after Escape then Tab');
    assertBytes(await console.output(), native(typed('setmatrix 4')), 'the saved output');
  }, {}, link);
});

test('a click on a box or on "Aide" gives the terminal back; the space bar or Enter keeps the focus there', async () => {
  await withPage(async (console) => {
    await waitFocus(console, 'terminal');
    const state = () => console.evaluate(() => ({
      picture: /** @type {HTMLInputElement} */ (document.getElementById('show-picture')).checked,
      reader: /** @type {HTMLInputElement} */ (document.getElementById('screen-reader')).checked,
      help: /** @type {HTMLDetailsElement} */ (document.getElementById('help')).open,
    }));
    const before = await state();
    // Each control clicked, then a letter typed, which the line shows.
    for (const [selector, changes] of /** @type {[string, keyof typeof before][]} */ (
      [['#show-picture', 'picture'], ['#screen-reader', 'reader'], ['#help summary', 'help']])) {
      await console.click(selector);
      await waitFocus(console, 'terminal');
      assert.equal((await state())[changes], !before[changes], `${selector} clicked`);
      await console.keys(['x']);
      await console.waitRow('x');
      await console.keys([key('Backspace')]);
      await console.waitRow('');
      await console.click(selector);
      await waitFocus(console, 'terminal');
      assert.equal((await state())[changes], before[changes], `${selector} clicked again`);
    }
    // From the keyboard the focus stays: the space bar toggles the box, and
    // again, Enter opens the help, and again.
    await console.keys([key('Escape'), key('Shift+Tab')]);
    assert.equal(await focused(console), 'show-picture');
    const box = (/** @type {boolean} */ checked) =>
      console.waitFor((c) => /** @type {HTMLInputElement} */ (document.getElementById('show-picture')).checked === c, [checked]);
    await console.keys([' ']);
    await box(!before.picture);
    assert.equal(await focused(console), 'show-picture', 'after the space bar');
    await console.keys([' ']);
    await box(before.picture);
    for (let i = 0; i < 5; i += 1) await console.keys([key('Shift+Tab')]);
    assert.equal(await focused(console), 'summary');
    await console.keys([Enter]);
    await console.waitFor(() => /** @type {HTMLDetailsElement} */ (document.getElementById('help')).open);
    assert.equal(await focused(console), 'summary', 'after Enter');
    await console.keys([Enter]);
    await console.waitFor(() => !(/** @type {HTMLDetailsElement} */ (document.getElementById('help')).open));
    assert.deepEqual(await state(), before);
    assertBytes(await console.output(), native(''), 'the saved output');
  });
});

test('a double click on "Enregistrer la sortie" saves once', async () => {
  await withPage(async (console) => {
    await console.keys(['bonjour', Enter]);
    await console.waitState('reading');
    await console.evaluate(() => {
      // Every download the page starts, counted as it starts it.
      const counted = /** @type {{saves: number}} */ (/** @type {unknown} */ (window));
      counted.saves = 0;
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function countedClick() {
        if (this.download !== '') counted.saves += 1;
        click.call(this);
      };
    });
    await console.doubleClick('#save-output');
    await console.waitFor(() => /** @type {{saves: number}} */ (/** @type {unknown} */ (window)).saves > 0, [],
      { what: 'the save' });
    // The worker answers the page's asks for the output in order: once this
    // one is answered, a save that the second click asked for is too.
    assertBytes(await console.output(), native(typed('bonjour')), 'the saved output');
    assert.equal(await console.evaluate(() => /** @type {{saves: number}} */ (/** @type {unknown} */ (window)).saves), 1,
      'the downloads');
    await waitFocus(console, 'terminal');
  });
});

// ---------------------------------------------------------------------------
// The page's help, and the page as axe-core sees it.

test('the help is folded, in French, and its example works as typed', async () => {
  await withPage(async (console) => {
    const help = await console.evaluate(() => {
      const details = /** @type {HTMLDetailsElement} */ (document.getElementById('help'));
      return {
        tag: details.tagName,
        open: details.open,
        lang: details.closest('[lang]')?.getAttribute('lang'),
        summary: details.querySelector('summary')?.textContent,
        commands: [...details.querySelectorAll('dt code')].map((code) => code.textContent),
        text: details.textContent ?? '',
        example: document.getElementById('help-example')?.textContent ?? '',
      };
    });
    assert.deepEqual([help.tag, help.open, help.lang, help.summary], ['DETAILS', false, 'fr', 'Aide']);
    assert.deepEqual(help.commands, ['setmatrix', 'setpower', ';-)matrix', '>>', '!']);
    assert.match(help.text, /« Commande incorrecte\. » à tout mot qu'elle ne\s+connaît pas, \?/);
    assert.match(help.text, /Ctrl-V/);
    // The example, typed line by line, gives the native console's bytes,
    // with a run of frames and no refusal.
    const lines = help.example.split('\n');
    assert.ok(lines.indexOf('setpower 1') < lines.indexOf(';-)matrix'), 'setpower comes before the run');
    for (const line of lines) {
      await console.keys([line, Enter]);
      await console.waitState('reading');
    }
    const expected = native(typed(...lines));
    assert.ok(!expected.includes('Animation impossible'), 'the native console refuses the run');
    await console.waitSaved(expected.length);
    assertBytes(await console.output(), expected, 'the example');
    assert.notEqual(await console.evaluate(() => window.belvrand.lastFrame()), null, 'no frame drawn');
  });
});

/** axe-core's violations on the page as it is now: each rule's id and the
 * elements it finds at fault. */
async function violations(/** @type {ConsolePage} */ console) {
  return console.evaluateWithin(60_000, async () => {
    const found = await window.axe.run(document, { resultTypes: ['violations'] });
    return found.violations.map(({ id, nodes }) => ({ id, nodes: nodes.map((node) => node.target.join(' ')) }));
  });
}

/** Puts axe-core in the page, as the driver's own script: the page's
 * policy lets no eval() of it through. */
function withAxe(/** @type {ConsolePage} */ console) {
  return console.runSource(axe.source);
}

/** Folds or unfolds the help. */
function openHelp(/** @type {ConsolePage} */ console, /** @type {boolean} */ open) {
  return console.evaluate((o) => {
    /** @type {HTMLDetailsElement} */ (document.getElementById('help')).open = o;
  }, open);
}

test('axe-core finds no violation, the help folded and unfolded, with a link offered, in a run and once the console has ended', async () => {
  // A link, so that its offer is on the page too.
  const link = `${suite.server.url}#saisie=${encodeURIComponent('setpower 1\n')}`;
  await withPage(async (console) => {
    await console.waitFor(() => document.getElementById('link-offer')?.hidden === false, [],
      { what: 'the link offered' });
    await withAxe(console);
    for (const open of [false, true]) {
      await openHelp(console, open);
      assert.deepEqual(await violations(console), [], `the help ${open ? 'unfolded' : 'folded'}`);
    }
    await openHelp(console, false);
    await console.click('#link-ignore');
    // The run's frames on the screen, its progress on the status line.
    await console.keys([`${kLongRun} ;-)matrix`, Enter]);
    await console.waitFor(() => document.getElementById('status')?.textContent?.includes('Ctrl-C pour interrompre'),
      [], { what: 'the run\'s progress on the status line' });
    assert.deepEqual(await violations(console), [], 'in a run');
    await console.keys([key('Control+c')]);
    await console.waitState('reading');
    await console.keys(['!', Enter]);
    await console.waitState('ended');
    // The notice drawn, not only in the terminal's buffer: the terminal
    // draws its rows at the next animation frame.
    await console.waitFor(() => document.querySelector('#terminal .xterm-rows')?.textContent?.includes('nouvelle console.]'),
      [], { what: 'the end notice drawn' });
    assert.deepEqual(await violations(console), [], 'the console ended');
  }, {}, link);
});

touchTest('axe-core finds no violation on a phone, the help folded and unfolded', async (console) => {
  await withAxe(console);
  for (const open of [false, true]) {
    await openHelp(console, open);
    assert.deepEqual(await violations(console), [], `the help ${open ? 'unfolded' : 'folded'}`);
  }
});
