// A matrix run at the page made visible: the picture of its frames, read back
// from the canvas against the native console's bytes, the progress in the
// status line, and the checkbox that shows or hides the picture.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/picture.test.mjs
//
// harness/index.mjs says which programs each run takes. BELVRAND_SCREENSHOT names
// a PNG file where a view of the page after a run is kept (docs/page.png is
// a copy).

import assert from 'node:assert/strict';
import { native, sleep, splitInterrupted, typed } from './harness/index.mjs';
import { Enter, kLongRun, kSavedBytes, pageSuite } from './suite.mjs';
import { cutNotice } from '../../web/page/session.js';

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */

const suite = pageSuite();
const { test, withPage } = suite;

/** What the page says past the output it keeps for the save button. */
const kCutNotice = cutNotice(kSavedBytes);
/** The progress, and the notice of the saved output's cut where a fast run
 * has reached it. */
const kProgress = new RegExp(
  String.raw`^Animation : (\d+) \/ (\d+) images \((\d+) %\), (\d+) Mo\/s, reste (\d+ s|\d+ min|\d+ h \d+ min|\?)\. ` +
  String.raw`Ctrl-C pour interrompre\.( ${kCutNotice.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')})?$`);

/** The canvas's pixels, as {red, green, blue, alpha} arrays of 256 values. */
function pictureOf(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('matrix-picture'));
    const { data } = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d')).getImageData(0, 0, 16, 16);
    const channel = (/** @type {number} */ c) => Array.from({ length: 256 }, (_, i) => data[4 * i + c]);
    return { red: channel(0), green: channel(1), blue: channel(2), alpha: channel(3) };
  });
}

/** Waits until the canvas draws `frame` (256 bytes), then checks each of its
 * pixels: byte 16y + x at (x, y) as rgb(0, byte, 0), and lastFrame(). */
async function checkPicture(/** @type {ConsolePage} */ console, /** @type {Uint8Array} */ frame, /** @type {string} */ what) {
  const expected = Array.from(frame);
  try {
    await console.waitFor((bytes) => {
      const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('matrix-picture'));
      const { data } = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d')).getImageData(0, 0, 16, 16);
      return bytes.every((byte, i) => data[4 * i + 1] === byte);
    }, [expected], { timeout: 5000 });
  } catch {
    // The comparison below says which pixels differ.
  }
  const { red, green, blue, alpha } = await pictureOf(console);
  assert.deepEqual(green, expected, `${what}: the picture's green`);
  assert.deepEqual([...new Set([...red, ...blue])], [0], `${what}: red or blue in the picture`);
  assert.deepEqual([...new Set(alpha)], [255], `${what}: the picture is not opaque`);
  const last = await console.evaluate(() => {
    const bytes = window.belvrand.lastFrame();
    bytes?.fill(7); // a copy: the page's own stays as it is
    return { isBytes: bytes instanceof Uint8Array, again: Array.from(window.belvrand.lastFrame() ?? []) };
  });
  assert.ok(last.isBytes, 'lastFrame() is not a Uint8Array');
  assert.deepEqual(last.again, expected, `${what}: lastFrame()`);
}

/** Whether the picture takes room on the page, and whether its checkbox,
 * labelled "Image de la matrice", is checked. */
function pictureControl(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => {
    const box = document.getElementById('matrix-picture')?.getBoundingClientRect();
    const toggle = /** @type {HTMLInputElement} */ (document.getElementById('show-picture'));
    return {
      shown: box !== undefined && box.width > 0 && box.height > 0,
      checked: toggle.checked,
      label: [...(toggle.labels ?? [])].map((label) => label.textContent?.trim()).join(),
    };
  });
}

// ---------------------------------------------------------------------------

test('after a run the picture is its last frame, as the native console writes it', async (t) => {
  await withPage(async (console) => {
    assert.equal(await console.evaluate(() => window.belvrand.lastFrame()), null, 'a frame before any run');
    const line = 'setmatrix 3 setpower 1 ;-)matrix';
    await console.keys([line, Enter]);
    await console.waitState('reading');
    const output = native(typed(line));
    const prefix = native(typed('setmatrix 3 setpower 1')).length;
    assert.equal(output.length, prefix + 3 * 256 + 1, 'the native run is not three frames');
    const third = output.subarray(prefix + 2 * 256, prefix + 3 * 256);
    await checkPicture(console, third, 'the third frame');

    // A later run with no frame leaves the picture as it was.
    await console.keys(['setmatrix 0 ;-)matrix', Enter]);
    await console.waitState('reading');
    await checkPicture(console, third, 'after a run of no frame');
    assert.equal(await console.status(), '');
    if (process.env.BELVRAND_SCREENSHOT) {
      await console.screenshot(process.env.BELVRAND_SCREENSHOT);
      t.diagnostic(`screenshot in ${process.env.BELVRAND_SCREENSHOT}`);
    }
  });
});

test('the progress shows in the status line during a long run, and is gone after it', async (t) => {
  await withPage(async (console) => {
    await console.keys([kLongRun, Enter]);
    await console.waitState('reading');
    const prefix = await console.savedSize();
    const rows = (await console.screen()).rows.length;
    // Each change of the status line during the run, with its time.
    await console.evaluate(() => {
      const status = /** @type {HTMLElement} */ (document.getElementById('status'));
      const changes = /** @type {NonNullable<Window['statusChanges']>} */ ([]);
      window.statusChanges = changes;
      new MutationObserver((records) => {
        const change = { at: performance.now(), text: status.textContent ?? '', busy: status.getAttribute('aria-busy') };
        for (let i = 0; i < records.length; i += 1) changes.push(change);
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
    await console.keys([';-)matrix', Enter]);
    await console.waitFor(() => /^Animation : [1-9]/.test(document.getElementById('status')?.textContent ?? ''), [], {
      timeout: 10_000,
      what: 'the progress in the status line',
    });
    // A second's worth of progress, and what the console had written then.
    await sleep(1000);
    const { written, changes, rowsDuring } = await console.evaluate(() => ({
      written: window.belvrand.outputSize,
      changes: window.statusChanges ?? [],
      rowsDuring: window.belvrand.screen().rows.length,
    }));
    // On a wide screen the status line keeps its room: no resize in the run.
    assert.equal(rowsDuring, rows, 'the progress resized the terminal');
    assert.equal(await console.state(), 'running');

    const seen = changes.map(({ text, busy }) => {
      const match = kProgress.exec(text);
      assert.ok(match !== null, `the status line reads ${JSON.stringify(text)}`);
      assert.equal(busy, 'true', 'the status line is not busy during the run');
      const [frames, total, share] = match.slice(1, 4).map(Number);
      assert.equal(total, 2147483647);
      assert.equal(share, Math.floor((100 * frames) / total));
      return frames;
    });
    for (let i = 1; i < seen.length; i += 1) assert.ok(seen[i] >= seen[i - 1], `the frames went back: ${seen}`);
    const lastSeen = seen[seen.length - 1];
    assert.ok(lastSeen > seen[0], `the frames did not grow: ${seen}`);
    // Counted as the terminal shows them, never ahead of what was written
    // (as far as the saved output, cut at its size, tells).
    if (written < kSavedBytes) {
      assert.ok(256 * lastSeen <= written - prefix, `${lastSeen} frames shown of ${(written - prefix) / 256} written`);
    }
    const lastChange = changes[changes.length - 1];
    const span = (lastChange.at - changes[0].at) / 1000;
    t.diagnostic(`${changes.length} redraws of the progress in ${span.toFixed(2)} s; the last: ${lastChange.text}`);
    assert.ok(changes.length - 1 <= 5 * span + 1, `${changes.length} redraws in ${span} s`);

    await console.keys([{ key: 'Control+c' }]);
    await console.waitState('reading');
    // What the line said before the run, or the notice of a cut that came
    // during it.
    const after = () => console.evaluate(() => {
      const status = /** @type {HTMLElement} */ (document.getElementById('status'));
      return { text: status.textContent, busy: status.getAttribute('aria-busy') };
    });
    const notice = (await console.savedSize()) < kSavedBytes ? '' : kCutNotice;
    assert.deepEqual(await after(), { text: notice, busy: null }, 'the status line still speaks of the run');
    // Nothing of the run comes back later.
    await sleep(300);
    assert.deepEqual(await after(), { text: notice, busy: null }, 'the status line speaks of the run again');
  });
});

test('after Ctrl-C the picture is the last whole frame written', async () => {
  await withPage(async (console) => {
    await console.keys([kLongRun, Enter]);
    await console.waitState('reading');
    const prefix = await console.savedSize();
    await console.keys([';-)matrix', Enter]);
    // Stopped once it has shown a frame, well before the saved output's cut.
    await console.waitFor(() => window.belvrand.lastFrame() !== null, [], { timeout: 10_000 });
    await console.keys([{ key: 'Control+c' }]);
    await console.waitState('reading');
    const { count, frames } = splitInterrupted(await console.saved(), prefix);
    assert.ok(count > 0);
    await checkPicture(console, frames.subarray(frames.length - 256), `the last of ${count} frames`);
  });
});

test('the checkbox shows and hides the picture, and the page remembers it', async () => {
  await withPage(async (console) => {
    assert.deepEqual(await pictureControl(console), { shown: true, checked: true, label: 'Image de la matrice' },
      'on a wide screen');
    const cols = (await console.screen()).columns;
    await console.click('#show-picture');
    assert.deepEqual(await pictureControl(console), { shown: false, checked: false, label: 'Image de la matrice' },
      'after a click');
    // The terminal takes the room.
    await console.waitFor((c) => window.belvrand.screen().columns > c, [cols], { timeout: 5000 });

    await console.reload();
    assert.equal((await pictureControl(console)).shown, false, 'the choice was forgotten');
    await console.click('#show-picture');
    assert.equal((await pictureControl(console)).shown, true, 'shown again');
    await console.reload();
    assert.deepEqual(await pictureControl(console), { shown: true, checked: true, label: 'Image de la matrice' },
      'shown after a load');
  });
});

test('on a phone the picture is hidden until asked for', async () => {
  // A phone's touch screen where the engine can make one, else a window as
  // narrow as WebKitGTK's can be.
  const mobile = suite.engine.can('mobile');
  await withPage(async (console) => {
    assert.deepEqual(await pictureControl(console), { shown: false, checked: false, label: 'Image de la matrice' });
    await (mobile ? console.tap('#show-picture') : console.click('#show-picture'));
    assert.equal((await pictureControl(console)).shown, true);
  }, mobile ? { mobile } : { viewport: { width: 480, height: 740 } });
});

test('the picture has a label and is no live region', async () => {
  await withPage(async (console) => {
    const picture = await console.evaluate(() => {
      const canvas = /** @type {HTMLCanvasElement} */ (document.getElementById('matrix-picture'));
      return {
        role: canvas.getAttribute('role'),
        label: canvas.getAttribute('aria-label'),
        live: canvas.closest('[aria-live], [role="status"], [role="log"], [role="alert"]') !== null,
        size: [canvas.width, canvas.height],
      };
    });
    assert.equal(picture.role, 'img');
    assert.match(picture.label ?? '', /^Image de la matrice/);
    assert.equal(picture.live, false, 'the picture is inside a live region');
    assert.deepEqual(picture.size, [16, 16]);
  });
});
