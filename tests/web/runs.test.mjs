// The console's end and its runs in a real browser: "!" and a fresh console,
// keys typed during a run, Ctrl-C and a second Ctrl-C, and a long run with
// the page live and its heap flat, with the bytes the save button
// downloads, which must be those the native console writes.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/runs.test.mjs
//
// harness/runs.json says which programs each run takes. Timings are reported,
// and fail a test only past generous bounds: bench/web.mjs measures.

import assert from 'node:assert/strict';
import { kMostAhead } from '../../web/page/output_queue.js';
import { native, sleep, typed } from './harness/index.mjs';
import { assertBytes, checkInterrupted, Enter, key, kLongRun, kSavedBytes, median, pageSuite, textRows } from './suite.mjs';

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */

const suite = pageSuite();
const { test, withPage } = suite;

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
    // Up recalls the line of the console before, which the browser keeps
    // (history.test.mjs), and both settings are 0 again: the run writes
    // only its line end.
    await console.keys([key('ArrowUp')]);
    await console.waitRow('setmatrix 3 setpower 1 !');
    await console.keys([key('Control+u')]);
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

/** Types a run's three lines as fast as the driver types, with no pause
 * between the keys, lets the run go on until its progress shows, then
 * interrupts it with `interrupt`: the run stops after a whole frame, the
 * console reads and ends at "!", and Enter starts a fresh one. So `rounds`
 * times. The console's wait after a line may reach the page after the next
 * lines were read: Ctrl-C must still go to the run. */
async function interruptFastRuns(/** @type {ConsolePage} */ console, /** @type {number} */ rounds,
  /** @type {() => Promise<void>} */ interrupt) {
  const before = native(typed(kLongRun));
  // After the last whole frame, the run's end, then "!", which ends the
  // console, answering nothing.
  const after = Buffer.concat([Buffer.from('\nAnimation interrompue.\n'), native(typed('!')).subarray(native('').length)]);
  for (let round = 0; round < rounds; round += 1) {
    // kLongRun's settings, each on a line of its own.
    await console.keys(['setmatrix 2147483647', Enter, 'setpower 1', Enter, ';-)matrix', Enter]);
    await console.waitFor(() => document.getElementById('status')?.textContent?.includes('Ctrl-C pour interrompre'),
      [], { what: 'the run\'s progress on the status line' });
    assert.equal(await console.state(), 'running', `round ${round}: the page takes the run for a read`);
    await interrupt();
    await console.waitState('reading');
    assert.doesNotMatch(await console.status(), /Ctrl-C pour interrompre/, `round ${round}: the run's progress stays`);
    await console.keys(['!', Enter]);
    await console.waitState('ended');
    // The output's ends alone: the run's tens of megabytes would take a
    // second a round to fetch, and the other Ctrl-C tests check frames.
    const { size, head, tail } = await console.outputEnds(before.length, after.length);
    assertBytes(head, before, `round ${round}: the output before the run`);
    // A busy machine's late Ctrl-C may come once the saved output is cut,
    // the run's end past it.
    if (size < kSavedBytes) {
      assertBytes(tail, after, `round ${round}: the output after the run`);
      const frameBytes = size - before.length - after.length;
      assert.ok(frameBytes > 0 && frameBytes % 256 === 0, `round ${round}: ${frameBytes} bytes of frames`);
    }
    await console.keys([Enter]);
    await console.waitState('reading');
  }
}

test('Ctrl-C stops a run whose lines were typed with no pause, from the keyboard and from the row of keys', async (t) => {
  await withPage((console) => interruptFastRuns(console, 5, () => console.keys([key('Control+c')])),
    { viewport: { width: 1200, height: 800 } });
  if (!suite.engine.can('mobile')) {
    t.diagnostic(`the row of keys: skipped in ${suite.engine.name}, which emulates no touch screen`);
    return;
  }
  await withPage((console) => interruptFastRuns(console, 2, () => console.tap('#keys [data-key="Control+c"]')),
    { mobile: true });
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
    // way to the screen, which flow control bounds whatever the page's speed:
    // at most kMostAhead bytes, and in a fast run about a megabyte. A page
    // that kept what it wrote would pass twice that bound within a second.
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
    const until = Date.now() + 2500;
    // At least four rounds: the page weighed before the save and after it.
    while (Date.now() < until || sizes.length < 4) {
      await sleep(200);
      frameTimes.push(await console.evaluate(() => new Promise((/** @type {(ms: number) => void} */ resolve) => {
        const start = performance.now();
        requestAnimationFrame(() => resolve(performance.now() - start));
      })));
      await console.keys([key('ArrowUp')]);
      sizes.push(await console.savedSize());
      if (weighed && sizes.length % 2 === 0) heaps.push(await console.heapSize());
      if (sizes.length === 3) {
        const start = Date.now();
        midRun = await console.saved();
        clickTimes.push(Date.now() - start);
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
    if (weighed) {
      assert.ok(Math.max(...heaps) - heapBefore < 2 * kMostAhead,
        `the page's memory grew by ${mib([2 * kMostAhead])} MiB or more`);
    }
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
