// A matrix run at the page made visible: the picture of its frames, read back
// from the canvas against the native console's bytes, the progress in the
// status line, and the checkbox that shows or hides the picture.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     node --test tests/web/picture.test.mjs
//
// BELVRAND_CHROMIUM names the browser (else chromium on PATH) and
// BELVRAND_SCREENSHOT a PNG file where a view of the page after a run is
// kept (docs/page.png is a copy).

import assert from 'node:assert/strict';
import nodeTest from 'node:test';
import { ConsolePage, launchBrowser, native, serve, sleep, splitInterrupted, typed } from './harness.mjs';

const webDir = process.env.BELVRAND_WEB_DIR;
if (!webDir) throw new Error('BELVRAND_WEB_DIR names no folder');
if (!process.env.BELVRAND_NATIVE) throw new Error('BELVRAND_NATIVE names no program');

/** Every test is bounded: a page that stops answering fails it. */
function test(name, body) {
  return nodeTest(name, { timeout: 90_000 }, body);
}

const Enter = { key: 'Enter' };
const kLongRun = 'setmatrix 2147483647 setpower 1';
const kProgress =
  /^Animation : (\d+) \/ (\d+) images \((\d+) %\), (\d+) Mo\/s, reste (\d+ s|\d+ min|\d+ h \d+ min|\?)\. Ctrl-C pour interrompre\.$/;

let server;
let browser;

nodeTest.before(async () => {
  server = await serve(webDir);
  browser = await launchBrowser();
}, { timeout: 60_000 });

nodeTest.after(async () => {
  await browser?.close();
  await server?.stop();
}, { timeout: 30_000 });

/** A page in a browser context of its own with `options`, closed after
 * `body` runs. */
async function withPage(body, options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  try {
    const console = await ConsolePage.open(context, server.url);
    await body(console, context);
    assert.deepEqual(console.errors, [], 'errors thrown in the page');
  } finally {
    await context.close();
  }
}

/** The canvas's pixels, as {red, green, blue, alpha} arrays of 256 values. */
function pictureOf(page) {
  return page.evaluate(() => {
    const { data } = document.getElementById('matrix-picture').getContext('2d').getImageData(0, 0, 16, 16);
    const channel = (c) => Array.from({ length: 256 }, (_, i) => data[4 * i + c]);
    return { red: channel(0), green: channel(1), blue: channel(2), alpha: channel(3) };
  });
}

/** Waits until the canvas draws `frame` (256 bytes), then checks each of its
 * pixels: byte 16y + x at (x, y) as rgb(0, byte, 0), and lastFrame(). */
async function checkPicture(page, frame, what) {
  const expected = Array.from(frame);
  try {
    await page.waitForFunction((bytes) => {
      const { data } = document.getElementById('matrix-picture').getContext('2d').getImageData(0, 0, 16, 16);
      return bytes.every((byte, i) => data[4 * i + 1] === byte);
    }, expected, { timeout: 5000 });
  } catch {
    // The comparison below says which pixels differ.
  }
  const { red, green, blue, alpha } = await pictureOf(page);
  assert.deepEqual(green, expected, `${what}: the picture's green`);
  assert.deepEqual([...new Set([...red, ...blue])], [0], `${what}: red or blue in the picture`);
  assert.deepEqual([...new Set(alpha)], [255], `${what}: the picture is not opaque`);
  const last = await page.evaluate(() => {
    const bytes = window.belvrand.lastFrame();
    bytes.fill(7); // a copy: the page's own stays as it is
    return { isBytes: bytes instanceof Uint8Array, again: Array.from(window.belvrand.lastFrame()) };
  });
  assert.ok(last.isBytes, 'lastFrame() is not a Uint8Array');
  assert.deepEqual(last.again, expected, `${what}: lastFrame()`);
}

/** Whether the picture takes room on the page. */
function pictureShown(page) {
  return page.evaluate(() => {
    const box = document.getElementById('matrix-picture').getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  });
}

// ---------------------------------------------------------------------------

test('after a run the picture is its last frame, as the native console writes it', async (t) => {
  await withPage(async (console) => {
    const { page } = console;
    assert.equal(await page.evaluate(() => window.belvrand.lastFrame()), null, 'a frame before any run');
    const line = 'setmatrix 3 setpower 1 ;-)matrix';
    await console.keys([line, Enter]);
    await console.waitState('reading');
    const output = native(typed(line));
    const prefix = native(typed('setmatrix 3 setpower 1')).length;
    assert.equal(output.length, prefix + 3 * 256 + 1, 'the native run is not three frames');
    await checkPicture(page, output.subarray(prefix + 2 * 256, prefix + 3 * 256), 'the third frame');

    // A later run with no frame leaves the picture as it was.
    await console.keys(['setmatrix 0 ;-)matrix', Enter]);
    await console.waitState('reading');
    await checkPicture(page, output.subarray(prefix + 2 * 256, prefix + 3 * 256), 'after a run of no frame');
    assert.equal(await console.status(), '');
    if (process.env.BELVRAND_SCREENSHOT) {
      await page.screenshot({ path: process.env.BELVRAND_SCREENSHOT });
      t.diagnostic(`screenshot in ${process.env.BELVRAND_SCREENSHOT}`);
    }
  });
});

test('the progress shows in the status line during a long run, and Ctrl-C leaves the last whole frame', async (t) => {
  await withPage(async (console) => {
    const { page } = console;
    await console.keys([kLongRun, Enter]);
    await console.waitState('reading');
    const prefix = await console.savedSize();
    // Each change of the status line during the run, with its time.
    await page.evaluate(() => {
      const status = document.getElementById('status');
      window.statusChanges = [];
      new MutationObserver((records) => {
        const change = { at: performance.now(), text: status.textContent, busy: status.getAttribute('aria-busy') };
        for (let i = 0; i < records.length; i += 1) window.statusChanges.push(change);
      }).observe(status, { childList: true, characterData: true, subtree: true });
    });
    await console.keys([';-)matrix', Enter]);
    await page.waitForFunction(
      () => /^Animation : [1-9]/.test(document.getElementById('status').textContent),
      null,
      { timeout: 10_000 },
    );
    // A second's worth of progress, and what the console has written by then.
    await sleep(1000);
    const written = await console.savedSize();
    const changes = await page.evaluate(() => window.statusChanges);
    assert.equal(await console.state(), 'running');

    const seen = changes.map(({ text, busy }) => {
      const match = kProgress.exec(text);
      assert.ok(match, `the status line reads ${JSON.stringify(text)}`);
      assert.equal(busy, 'true', 'the status line is not busy during the run');
      const [frames, total, share] = match.slice(1, 4).map(Number);
      assert.equal(total, 2147483647);
      assert.equal(share, Math.floor((100 * frames) / total));
      return frames;
    });
    for (let i = 1; i < seen.length; i += 1) assert.ok(seen[i] >= seen[i - 1], `the frames went back: ${seen}`);
    assert.ok(seen.at(-1) > seen[0], `the frames did not grow: ${seen}`);
    // Counted as the terminal shows them, never ahead of what was written.
    assert.ok(256 * seen.at(-1) <= written - prefix, `${seen.at(-1)} frames shown of ${(written - prefix) / 256} written`);
    const span = (changes.at(-1).at - changes[0].at) / 1000;
    t.diagnostic(`${changes.length} redraws of the progress in ${span.toFixed(2)} s; the last: ${changes.at(-1).text}`);
    assert.ok(changes.length - 1 <= 5 * span + 1, `${changes.length} redraws in ${span} s`);

    await console.keys([{ key: 'Control+c' }]);
    await console.waitState('reading');
    assert.equal(await console.status(), '', 'the status line still speaks of the run');
    assert.equal(await page.getAttribute('#status', 'aria-busy'), null);
    const { count, frames } = splitInterrupted(await console.saved(), prefix);
    assert.ok(count > 0);
    await checkPicture(page, frames.subarray(frames.length - 256), `the last of ${count} frames`);
    // Nothing of the run comes back later.
    await sleep(300);
    assert.equal(await console.status(), '');
  });
});

test('the checkbox shows and hides the picture, and the page remembers it', async () => {
  await withPage(async (console, context) => {
    const { page } = console;
    assert.equal(await page.isChecked('#show-picture'), true, 'the picture is hidden by default on a wide screen');
    assert.equal(await pictureShown(page), true);
    const { cols } = await page.evaluate(() => ({ cols: window.terminal.cols }));
    await page.getByRole('checkbox', { name: 'Image de la matrice' }).uncheck();
    assert.equal(await pictureShown(page), false);
    // The terminal takes the room.
    await page.waitForFunction((c) => window.terminal.cols > c, cols, { timeout: 5000 });

    const again = await ConsolePage.open(context, server.url);
    assert.equal(await again.page.isChecked('#show-picture'), false, 'the choice was forgotten');
    assert.equal(await pictureShown(again.page), false);
    await again.page.getByRole('checkbox', { name: 'Image de la matrice' }).check();
    await again.page.reload();
    await again.waitState('reading');
    assert.equal(await again.page.isChecked('#show-picture'), true);
    assert.equal(await pictureShown(again.page), true);
    assert.deepEqual(again.errors, [], 'errors thrown in the second page');
  });
});

test('on a phone the picture is hidden until asked for', async () => {
  await withPage(async (console) => {
    const { page } = console;
    assert.equal(await page.isChecked('#show-picture'), false);
    assert.equal(await pictureShown(page), false);
    await page.getByRole('checkbox', { name: 'Image de la matrice' }).check();
    assert.equal(await pictureShown(page), true);
  }, { viewport: { width: 390, height: 740 }, hasTouch: true });
});

test('the picture has a label and is no live region', async () => {
  await withPage(async (console) => {
    const picture = await console.page.evaluate(() => {
      const canvas = document.getElementById('matrix-picture');
      return {
        role: canvas.getAttribute('role'),
        label: canvas.getAttribute('aria-label'),
        live: canvas.closest('[aria-live], [role="status"], [role="log"], [role="alert"]') !== null,
        size: [canvas.width, canvas.height],
      };
    });
    assert.equal(picture.role, 'img');
    assert.match(picture.label, /^Image de la matrice/);
    assert.equal(picture.live, false, 'the picture is inside a live region');
    assert.deepEqual(picture.size, [16, 16]);
  });
});
