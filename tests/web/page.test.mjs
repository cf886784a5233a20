// The page in a real browser: keys pressed at its terminal, the screen read
// from the terminal's buffer, and the bytes the save button downloads,
// which must be those the native console writes for the same lines.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/page.test.mjs
//
// harness/index.mjs says which programs each run takes. Timings are reported, and
// fail a test only past generous bounds: bench/web.mjs measures.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import { native, sleep, typed } from './harness/index.mjs';
import { assertBytes, checkInterrupted, Enter, kLongRun, kSavedBytes, key, pageSuite } from './suite.mjs';

const suite = pageSuite();
const { test, withPage } = suite;

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */
/** @typedef {import('./harness/console_page.mjs').KeyPress} KeyPress */

function median(/** @type {number[]} */ values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** The text lines of `bytes`, as a terminal shows them one a row. */
function textRows(/** @type {Buffer} */ bytes) {
  const text = bytes.toString('latin1');
  assert.ok(text.endsWith('\n') || text === '', `output that ends inside a row: ${JSON.stringify(text)}`);
  return text === '' ? [] : text.slice(0, -1).split('\n');
}

// ---------------------------------------------------------------------------

test('the page needs no special header, and shows the banner soon', async (t) => {
  const { headers } = await fetch(suite.server.url);
  for (const name of ['cross-origin-opener-policy', 'cross-origin-embedder-policy']) {
    assert.equal(headers.get(name), null, `the server sent ${name}`);
  }
  await withPage(async (console) => {
    const bannerAt = await console.bannerTime();
    t.diagnostic(`banner on screen ${bannerAt.toFixed(0)} ms after the navigation began` +
      (suite.engine.can('preload') ? '' : ' (at most: seen by polling)'));
    assert.ok(bannerAt < 5000, `the banner took ${bannerAt} ms`);
    await console.waitState('reading');
    assert.equal(await console.evaluate(() => window.crossOriginIsolated), false);
    assert.equal(await console.evaluate(() => typeof SharedArrayBuffer), 'undefined');
    assert.equal(await console.status(), '');
    const { rows } = await console.screen();
    assert.deepEqual(rows.slice(0, 1), textRows(native('')));
  }, { timeBanner: true, wait: null });
});

// Each case: what the browser lacks, taken away before the page's scripts
// run (the worker keeps its own WebAssembly), the page's query, a file the
// server lacks; then the build that runs, or the line the page says instead.
const noJspi = () => {
  const wasm = /** @type {{Suspending?: unknown, promising?: unknown}} */ (/** @type {unknown} */ (WebAssembly));
  delete wasm.Suspending;
  delete wasm.promising;
};
/** @type {{name: string, lacks?: () => void, query?: string, missing?: string, build?: string,
 *   refusal?: string}[]} */
const kBuildCases = [
  { name: 'no JSPI', lacks: noJspi, build: 'asyncify' },
  { name: 'JSPI, ?build=asyncify', query: 'build=asyncify', build: 'asyncify' },
  {
    name: 'no JSPI, ?build=jspi',
    lacks: noJspi,
    query: 'build=jspi',
    refusal: "Ce navigateur ne peut pas faire tourner la console comme le demande ?build=jspi : il lui manque l'intégration des promesses de WebAssembly (JSPI).",
  },
  {
    name: 'no JSPI, no asyncified build',
    lacks: noJspi,
    missing: 'belvrand-asyncify.wasm',
    refusal: "Ce navigateur ne peut pas faire tourner la console : il lui manque l'intégration des promesses de WebAssembly (JSPI), et cette page n'a pas belvrand-asyncify.wasm, la console faite pour s'en passer.",
  },
  {
    name: 'no WebAssembly',
    lacks: () => delete /** @type {{WebAssembly?: unknown}} */ (globalThis).WebAssembly,
    refusal: 'Ce navigateur ne peut pas faire tourner la console : il lui manque WebAssembly.',
  },
];

// Taking a feature away and a file from the server needs a script run
// before the page's and requests stopped on their way: not in WebKit, whose
// own run shows the build taken without JSPI.
test('the page runs the build that the browser can run, or says what it lacks', async (t) => {
  if (!suite.engine.can('preload') || !suite.engine.can('intercept')) {
    t.skip(`${suite.engine.name} runs no script before the page's, or stops no request`);
    return;
  }
  if (suite.engine.query) {
    t.skip(`the page's choice is tested in the ${suite.engine.name} run without a query`);
    return;
  }
  // A folder built without wasm-opt has no asyncified build.
  const asyncified = fs.existsSync(`${suite.webDir}/belvrand-asyncify.wasm`);
  for (const { name, lacks, query = '', missing, build, refusal } of kBuildCases) {
    if (build === 'asyncify' && !asyncified) {
      t.diagnostic(`${name}: skipped, ${suite.webDir} has no belvrand-asyncify.wasm`);
      continue;
    }
    const console = await suite.engine.open(suite.server.url, {
      query, runQuery: false, preload: lacks, block: missing ? [missing] : [], wait: build ? 'reading' : null,
    });
    try {
      if (build) {
        assert.equal(await console.evaluate(() => window.belvrand.build), build, name);
        const { rows } = await console.screen();
        assert.deepEqual(rows.slice(0, 1), textRows(native('')), `${name}: the banner`);
      } else {
        await console.waitFor(() => document.getElementById('status')?.textContent !== '', [], { what: 'a refusal' });
        assert.equal(await console.status(), refusal, name);
        assert.deepEqual(await console.evaluate(() => [window.belvrand.state, window.belvrand.build]), ['loading', null], name);
      }
      assert.deepEqual(await console.errors(), [], `${name}: errors thrown in the page`);
    } finally {
      await console.close();
    }
  }
});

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
    // The 8-bit CSI would erase the screen, NEL would move the cursor.
    await console.paste('a\u009b2Jb\u0085c\x1b[2Jd\x7fe\u009b?1049h\x0c\u0090f\n');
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

test('"!" ends the console, and Enter starts a fresh one', async () => {
  await withPage(async (console) => {
    await console.keys(['setmatrix 3 setpower 1 !', Enter]);
    await console.waitState('ended');
    await console.waitScreen('La console s\'est terminée (statut 0).');
    assert.match(await console.status(), /s'est terminée \(statut 0\)\. Appuyez sur Entrée/);
    assertBytes(await console.saved(), native(typed('setmatrix 3 setpower 1 !')), 'the first console\'s output');

    // Only Enter starts the next console.
    await console.keys(['x']);
    await sleep(200);
    assert.equal(await console.state(), 'ended');
    await console.restart();
    assert.equal(await console.status(), '');
    const { rows } = await console.screen();
    const banner = textRows(native(''))[0];
    assert.equal(rows.filter((row) => row === banner).length, 2, 'two banners on screen');
    assertBytes(await console.saved(), native(''), 'the fresh console\'s output');
    // Nothing to recall yet, and both settings are 0 again: the run writes
    // only its line end.
    await console.keys([key('ArrowUp')]);
    await sleep(100);
    assert.equal((await console.waitRow('')).x, 0);
    await console.keys([';-)matrix', Enter]);
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed(';-)matrix')), 'the fresh console\'s run');
  });
});

test('keys typed during a run wait for the console to read them', async () => {
  await withPage(async (console) => {
    const lines = ['setmatrix 30000 setpower 1 ;-)matrix', 'setpower 3', 'setmatrix 10 ;-)matrix'];
    await console.keys([lines[0], Enter]);
    await sleep(100);
    assert.equal(await console.state(), 'running');
    await console.keys([lines[1], Enter, lines[2], Enter]);
    const expected = native(typed(...lines));
    await console.waitSaved(expected.length);
    assertBytes(await console.saved(), expected, 'the saved output');
  });
});

/** Ctrl-C to its message on screen, in ms, one a round. @type {number[]} */
const latencies = [];

test('Ctrl-C during a run stops it after a whole frame, settings and cells kept', async (t) => {
  await withPage(async (console) => {
    for (let round = 0; round < 3; round += 1) {
      await console.keys([kLongRun, Enter]);
      await console.waitState('reading');
      const start = await console.savedSize();
      await console.keys([';-)matrix', Enter]);
      // Frames are coming, a megabyte more each round, so that each stops
      // at its own count.
      await console.waitFor((n) => window.belvrand.outputSize > n, [start + (round + 1) * 1048576]);
      assert.equal(await console.state(), 'running');
      // Typed ahead during the run, then dropped by Ctrl-C as a terminal's
      // interrupt key drops it.
      await console.keys(['bonjour']);
      await console.armInterruptTiming();
      await console.keys([key('Control+c')]);
      await console.waitState('reading');
      const latency = await console.interruptLatency();
      if (latency !== null) latencies.push(latency);
      const after = ['setmatrix 1 ;-)matrix >>abc !'];
      await console.keys([after[0], Enter]);
      await console.waitState('ended');
      const count = checkInterrupted(await console.saved(), after);
      assert.ok(count > 0, 'no frame before the Ctrl-C');
      t.diagnostic(`round ${round}: ${count} frames, the message ` +
        (latency === null ? 'not on screen' : `on screen ${latency.toFixed(1)} ms after the key`));
      await console.restart();
    }
    assert.ok(latencies.length > 0, 'the message was never on screen');
    t.diagnostic(`Ctrl-C to "Animation interrompue" on screen: median ${median(latencies).toFixed(1)} ms`);
    assert.ok(median(latencies) < 1000, `the message took ${median(latencies)} ms`);
  });
});

test('a second Ctrl-C during a run ends the console, Enter starts a fresh one', async () => {
  await withPage(async (console) => {
    await console.keys(['setmatrix 2147483647 setpower 1 ;-)matrix', Enter]);
    await console.waitFor(() => window.belvrand.outputSize > 1048576);
    assert.equal(await console.state(), 'running');
    // The second must come before the run has stopped. The terminal is held
    // from showing anything while the keys are pressed, as a terminal that
    // is slow to show the frames would be: the run then waits for it, and
    // cannot see the first Ctrl-C before the second has come.
    await console.evaluate(() => {
      Object.assign(window, { releaseOutput: window.belvrand.holdOutput() });
    });
    // The run waits once the output ahead of the screen is all the page
    // allows: no more comes.
    await console.waitFor(() => {
      const size = window.belvrand.outputSize;
      const held = /** @type {{sizeWhenHeld?: number}} */ (window);
      const still = held.sizeWhenHeld === size;
      held.sizeWhenHeld = size;
      return still;
    }, [], { interval: 100, what: 'the run waiting for the terminal held' });
    await console.keys([key('Control+c'), key('Control+c')]);
    await sleep(200);
    await console.evaluate(() => /** @type {{releaseOutput: () => void}} */ (/** @type {unknown} */ (window)).releaseOutput());
    await console.waitState('ended');
    await console.waitScreen('La console a été interrompue par Ctrl-C (statut 130).');
    assert.match(await console.status(), /interrompue par Ctrl-C \(statut 130\)/);
    await console.restart();
    await console.waitRow(textRows(native(''))[0], { offset: -1 });
    assertBytes(await console.saved(), native(''), 'the fresh console\'s output');
    await console.keys([';-)matrix', Enter]);
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed(';-)matrix')), 'the fresh console\'s run');
  });
});

// The heap's figures need a browser that gives exact heap sizes and a
// garbage collector to call: Chromium. Elsewhere that part is skipped.
test('the page stays live and its heap flat during a long run', async (t) => {
  await withPage(async (console) => {
    const weighed = suite.engine.can('heap');
    if (!weighed) t.diagnostic(`the heap's figures: skipped in ${suite.engine.name}, which gives no exact heap size`);
    // The page's memory is weighed against what it holds after a shorter
    // run, in a console since ended: the code that a run brings in, and a
    // scrollback as full of raw frames as it can be, are there before the
    // long run as during it. What may grow beyond that is the output on its
    // way to the screen, which flow control bounds whatever the page's speed.
    let heapBefore = 0;
    if (weighed) {
      await console.keys(['setmatrix 20000 setpower 1 ;-)matrix !', Enter]);
      await console.waitState('ended', 60_000);
      await console.keys([Enter]);
      await console.waitState('reading');
      heapBefore = await console.heapSize();
    }
    await console.evaluate(() => {
      // How long a key or a click waits before the page handles it.
      /** @type {number[]} */
      const delays = [];
      window.inputDelays = delays;
      for (const type of ['keydown', 'click']) {
        document.addEventListener(type, (event) => {
          delays.push(performance.now() - event.timeStamp);
        }, true);
      }
    });
    await console.keys([`${kLongRun} ;-)matrix`, Enter]);
    /** @type {number[]} */
    const frameTimes = [];
    /** @type {number[]} */
    const clickTimes = [];
    /** @type {number[]} */
    const sizes = [];
    /** @type {number[]} */
    const heaps = [];
    /** @type {Buffer} */
    let midRun = Buffer.alloc(0);
    let savedAt = 0;
    const until = Date.now() + 2500;
    while (Date.now() < until) {
      await sleep(200);
      frameTimes.push(await console.evaluate(() => new Promise((/** @type {(ms: number) => void} */ resolve) => {
        const start = performance.now();
        requestAnimationFrame(() => resolve(performance.now() - start));
      })));
      await console.keys([key('ArrowUp')]);
      sizes.push(await console.savedSize());
      // The saved bytes pass through the page for a moment while the
      // browser takes them, tens of megabytes late in a fast run: the page
      // is weighed away from that moment.
      if (weighed && sizes.length % 2 === 0 && Date.now() - savedAt > 1000) heaps.push(await console.heapSize());
      if (sizes.length === 5) {
        const start = Date.now();
        midRun = await console.saved();
        clickTimes.push(Date.now() - start);
        savedAt = Date.now();
      }
    }
    if (weighed) assert.ok(heaps.length > 0, 'the page was never weighed during the run');
    assert.equal(await console.state(), 'running');
    await console.keys([key('Control+c')]);
    await console.waitState('reading');
    const saved = await console.saved();
    const inputDelays = await console.evaluate(() => window.inputDelays ?? []);

    const ms = (/** @type {number[]} */ values) => `median ${median(values).toFixed(1)} ms, worst ${Math.max(...values).toFixed(1)} ms`;
    const mib = (/** @type {number[]} */ values) => values.map((size) => (size / 1048576).toFixed(1)).join(', ');
    t.diagnostic(`animation frame round trip: ${ms(frameTimes)}`);
    t.diagnostic(`keys and clicks waiting for the page: ${ms(inputDelays)}`);
    t.diagnostic(`save button to download: ${clickTimes[0]} ms for ${midRun.length} bytes`);
    if (weighed) {
      t.diagnostic(`page memory ${mib([heapBefore])} MiB after a shorter run; during the long one, ${mib(heaps)} MiB`);
    }
    t.diagnostic(`saved ${mib(sizes)} MiB`);
    assert.ok(Math.max(...frameTimes) < 1000, 'an animation frame waited a second');
    assert.ok(Math.max(...inputDelays) < 1000, 'a key or a click waited a second');
    if (weighed) assert.ok(Math.max(...heaps) - heapBefore < 8 * 1048576, 'the page\'s memory grew by 8 MiB or more');
    for (let i = 1; i < sizes.length && sizes[i] < kSavedBytes; i += 1) {
      assert.ok(sizes[i] > sizes[i - 1], 'the output stopped growing');
    }
    assertBytes(saved.subarray(0, midRun.length), midRun, 'the output saved during the run');
    if (saved.length < kSavedBytes) {
      // Up typed ahead is dropped with the run: nothing more was read.
      checkInterrupted(saved, []);
    } else {
      // Cut at the size kept: the whole frames up to there.
      const prefix = native(typed(kLongRun)).length;
      const count = Math.floor((saved.length - prefix) / 256);
      const same = native(typed(`setmatrix ${count} setpower 1`, ';-)matrix'));
      const samePrefix = native(typed(`setmatrix ${count} setpower 1`)).length;
      assertBytes(saved.subarray(prefix, prefix + 256 * count), same.subarray(samePrefix, samePrefix + 256 * count),
        `the ${count} frames`);
    }
  });
});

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

/** The rows that a line of `text` takes on a terminal `columns` wide. */
function rowsOf(/** @type {string} */ text, /** @type {number} */ columns) {
  const rows = [];
  for (let at = 0; at < text.length; at += columns) rows.push(text.slice(at, at + columns));
  return rows;
}

test('a small window keeps eight rows and nothing sideways, and a line being typed comes back once', async (t) => {
  // WebKitGTK's MiniBrowser makes no window narrower than about 450 px.
  const small = suite.engine.name === 'webkit' ? { width: 460, height: 240 } : { width: 320, height: 240 };
  await withPage(async (console) => {
    const sizes = () => console.evaluate(() => ({
      rows: window.belvrand.screen().rows.length,
      columns: window.belvrand.screen().columns,
      overflow: document.documentElement.scrollWidth - window.innerWidth,
      bottom: window.belvrand.screenBox().bottom,
      innerHeight: window.innerHeight,
    }));
    const wide = await sizes();
    await console.keys(['bonjour', Enter]);
    await console.waitState('reading');
    // Two rows at 1280 px, several at the small size, all of them on its
    // screen.
    const line = Array.from({ length: 14 }, (_, i) => `setmatrix ${i}`).join(' ');
    await console.keys([line]);
    /** Checks that the screen ends with the answer before the line, then
     * the line once, cut where the terminal wraps. */
    const checkLine = async (/** @type {string} */ what) => {
      const { rows, y, columns, x } = await console.screen();
      const expected = ['Commande incorrecte.', ...rowsOf(line, columns)];
      assert.deepEqual(rows.slice(y + 1 - expected.length, y + 1), expected, `${what}: the rows of the line`);
      assert.equal(x, line.length % columns, `${what}: the cursor's column`);
    };
    await checkLine('typed');
    await console.setViewport(small);
    await console.waitFor((c) => window.belvrand.screen().columns < c, [wide.columns], { what: 'the narrower terminal' });
    const narrow = await sizes();
    t.diagnostic(`at ${small.width}x${small.height}: ${narrow.columns} columns, ${narrow.rows} rows`);
    assert.ok(narrow.rows >= 8, `${narrow.rows} rows at ${small.width}x${small.height}`);
    assert.ok(narrow.overflow <= 0, `the page is ${narrow.overflow} px wider than the window`);
    assert.ok(narrow.bottom <= narrow.innerHeight + 1, 'the terminal reaches below the window');
    if (process.env.BELVRAND_SCREENSHOTS) {
      await console.screenshot(`${process.env.BELVRAND_SCREENSHOTS}/${suite.engine.run}-small.png`);
    }
    await checkLine(`at ${small.width}x${small.height}`);
    await console.setViewport({ width: 1280, height: 720 });
    await console.waitFor((c) => window.belvrand.screen().columns === c, [wide.columns], { what: 'the terminal as wide again' });
    assert.deepEqual(await sizes(), wide, 'back at 1280x720');
    await checkLine('back at 1280x720');
    if (process.env.BELVRAND_SCREENSHOTS) {
      await console.screenshot(`${process.env.BELVRAND_SCREENSHOTS}/${suite.engine.run}-wide.png`);
    }
    await console.keys([Enter]);
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed('bonjour', line)), 'the saved output');
  });
});

test('the terminal fills the window below the header, beside the picture, and follows its size', async () => {
  await withPage(async (console) => {
    const layout = () => console.evaluate(() => {
      const box = /** @type {HTMLElement} */ (document.getElementById('terminal'));
      const screen = window.belvrand.screenBox();
      const style = getComputedStyle(box);
      // The picture of the frames, when shown, takes the window's right.
      const picture = /** @type {HTMLElement} */ (document.getElementById('matrix-picture'));
      const pictureLeft = picture.getBoundingClientRect().left - parseFloat(getComputedStyle(picture).marginLeft);
      return {
        header: /** @type {HTMLElement} */ (document.querySelector('header')).getBoundingClientRect().bottom,
        box: box.getBoundingClientRect().toJSON(),
        innerWidth: window.innerWidth,
        right: picture.hidden ? window.innerWidth : pictureLeft,
        innerHeight: window.innerHeight,
        roomWidth: box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        roomHeight: box.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
        screen,
        cols: window.belvrand.screen().columns,
        rows: window.belvrand.screen().rows.length,
      };
    });
    const check = (/** @type {Awaited<ReturnType<typeof layout>>} */ l, /** @type {string} */ what) => {
      assert.ok(Math.abs(l.box.top - l.header) <= 2, `${what}: the terminal begins at ${l.box.top}, the header ends at ${l.header}`);
      assert.ok(Math.abs(l.box.bottom - l.innerHeight) <= 1, `${what}: the terminal ends at ${l.box.bottom} of ${l.innerHeight}`);
      assert.ok(l.box.left <= 1 && Math.abs(l.box.right - l.right) <= 1,
        `${what}: the terminal spans ${l.box.left} to ${l.box.right}, not 0 to ${l.right}`);
      const cellWidth = l.screen.width / l.cols;
      const cellHeight = l.screen.height / l.rows;
      // The fit leaves less than a cell, and room for the scroll bar.
      assert.ok(l.screen.width <= l.roomWidth + 1 && l.roomWidth - l.screen.width < cellWidth + 24,
        `${what}: ${l.cols} columns of ${cellWidth} px in ${l.roomWidth} px`);
      assert.ok(l.screen.height <= l.roomHeight + 1 && l.roomHeight - l.screen.height < cellHeight + 1,
        `${what}: ${l.rows} rows of ${cellHeight} px in ${l.roomHeight} px`);
    };
    const wide = await layout();
    check(wide, 'at 1280x720');
    await console.setViewport({ width: 640, height: 400 });
    await console.waitFor((cols) => window.belvrand.screen().columns < cols, [wide.cols], { timeout: 5000 });
    const narrow = await layout();
    check(narrow, 'at 640x400');
    assert.ok(narrow.rows < wide.rows);

    // The line editor knows the new width: a line drawn again from its
    // start wraps where the terminal does.
    let long = 'setmatrix 4';
    for (let i = 0; long.length < narrow.cols + 8; i += 1) long = `sx${i} ${long}`;
    await console.keys([`x${long}`, key('Home'), key('Delete')]);
    await console.waitRow(long.slice(narrow.cols), { offset: 1 });
    await console.waitRow(long.slice(0, narrow.cols));
    await console.keys([Enter]);
    await console.waitState('reading');
    assertBytes(await console.saved(), native(typed(long)), 'the saved output');
    await console.setViewport({ width: 1280, height: 720 });
    await console.waitFor((cols) => window.belvrand.screen().columns === cols, [wide.cols], { timeout: 5000 });
    check(await layout(), 'at 1280x720 again');
  });
});
