// The page's window in a real browser: a small one, and the terminal filling
// the room below the header beside the picture as the window changes size,
// the line being typed drawn again once.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/window.test.mjs
//
// harness/runs.json says which programs each run takes. Timings are reported,
// and fail a test only past generous bounds: bench/web.mjs measures.

import assert from 'node:assert/strict';
import { native, typed } from './harness/index.mjs';
import { assertBytes, Enter, key, pageSuite } from './suite.mjs';

const suite = pageSuite();
const { test, withPage } = suite;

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

/** Once the page has kept the same layout for three animation frames:
 * the terminal's size, the open help's height and the page's width, the
 * terminal's room and the help's own scroll. */
function settledLayout(/** @type {import('./harness/console_page.mjs').ConsolePage} */ console) {
  return console.evaluate(() => new Promise((resolve) => {
    const look = () => {
      const help = /** @type {HTMLDetailsElement} */ (document.getElementById('help'));
      const screen = window.belvrand.screen();
      return {
        rows: screen.rows.length,
        columns: screen.columns,
        width: document.documentElement.scrollWidth,
        innerWidth: window.innerWidth,
        helpHeight: help.getBoundingClientRect().height,
        helpBottom: help.getBoundingClientRect().bottom,
        helpScrolls: help.open && help.scrollHeight > help.clientHeight,
        terminalTop: /** @type {HTMLElement} */ (document.getElementById('terminal')).getBoundingClientRect().top,
        keys: !(/** @type {HTMLElement} */ (document.getElementById('keys')).hidden),
      };
    };
    let last = JSON.stringify(look());
    let same = 0;
    const frame = () => {
      const now = JSON.stringify(look());
      same = now === last ? same + 1 : 0;
      last = now;
      if (same >= 3) resolve(JSON.parse(now));
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }));
}

/** The layout at each size, the help folded and open: no sideways scroll
 * from 320 px, the terminal's eight rows from 320 x 568 with the help open
 * and at any size with it folded, the open help above the terminal and, at
 * the smallest, scrolling in its own box, the page not scrolled. */
async function checkLayouts(/** @type {import('./harness/console_page.mjs').ConsolePage} */ console,
  /** @type {{width: number, height: number}[]} */ sizes, /** @type {boolean} */ mobile, /** @type {import('node:test').TestContext} */ t) {
  for (const size of sizes) {
    await console.setViewport(size);
    for (const open of [false, true]) {
      await console.evaluate((o) => { /** @type {HTMLDetailsElement} */ (document.getElementById('help')).open = o; }, open);
      const l = await settledLayout(console);
      const what = `${mobile ? 'a phone at ' : ''}${size.width}x${size.height}, the help ${open ? 'open' : 'folded'}`;
      t.diagnostic(`${what}: ${l.columns}x${l.rows}${open ? `, the help ${l.helpHeight.toFixed(0)} px` : ''}`);
      // An emulated phone widens its layout to what the page is.
      const room = mobile ? size.width : l.innerWidth;
      assert.ok(l.width <= room, `${what}: the page is ${l.width - room} px wider than the window`);
      assert.equal(mobile, l.keys, `${what}: the row of keys`);
      if (!open || size.height >= 568) assert.ok(l.rows >= 8, `${what}: ${l.rows} rows`);
      if (open) assert.ok(l.helpBottom <= l.terminalTop + 1, `${what}: the help reaches over the terminal`);
    }
    if (size.height >= 568 && size.width <= 460) {
      // Its own box scrolls; the page stays where it is.
      const scrolled = await console.evaluate(() => {
        const help = /** @type {HTMLElement} */ (document.getElementById('help'));
        help.scrollTop = help.scrollHeight;
        return { help: help.scrollTop, page: document.scrollingElement?.scrollTop ?? 0, scrolls: help.scrollHeight > help.clientHeight };
      });
      assert.deepEqual([scrolled.scrolls, scrolled.help > 0, scrolled.page], [true, true, 0],
        `${size.width}x${size.height}: the open help's own scroll`);
    }
    await console.evaluate(() => { /** @type {HTMLDetailsElement} */ (document.getElementById('help')).open = false; });
  }
}

test('from 320 px wide the page never scrolls sideways, and the open help scrolls in its box and leaves the terminal eight rows', async (t) => {
  // WebKitGTK's MiniBrowser makes no window narrower than about 450 px.
  const narrow = suite.engine.name === 'webkit' ? 460 : 320;
  const sizes = [[narrow, 568], [390, 844], [1024, 768], [1100, 750], [narrow, 480], [narrow, 240]]
    .map(([width, height]) => ({ width: Math.max(width, narrow), height }));
  await withPage((console) => checkLayouts(console, sizes, false, t));
  if (!suite.engine.can('mobile')) {
    t.diagnostic(`a phone: skipped in ${suite.engine.name}, which emulates no touch screen`);
    return;
  }
  await withPage((console) => checkLayouts(console, [{ width: 320, height: 568 }, { width: 390, height: 844 }, { width: 320, height: 240 }], true, t),
    { mobile: true });
});
