// The lines that Up recalls, kept by the browser from one visit to the next:
// recalled after a reload and by a fresh console, kept by two tabs at once,
// forgotten by the button "Oublier l'historique", typed by a session's link
// as any other, and kept for the visit alone where the browser refuses its
// storage.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/history.test.mjs

import assert from 'node:assert/strict';
import { native, typed } from './harness/index.mjs';
import { withQuery } from './harness/engine.mjs';
import { Enter, key, pageSuite } from './suite.mjs';
import { kForgotten, kHistoryKey } from '../../web/page/stored_history.js';
import { linkTo } from '../../web/page/session_link.js';

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */

const suite = pageSuite();
const { test, withPage } = suite;

const Up = key('ArrowUp');

/** Enters each of `lines`, waiting each time for the console to read again. */
async function enter(/** @type {ConsolePage} */ console, /** @type {string[]} */ lines) {
  for (const line of lines) {
    await console.keys([line, Enter]);
    await console.waitState('reading');
  }
}

/** Checks that Up recalls `recalled`, the newest first, and nothing older:
 * a last Up leaves the oldest, which a letter typed then shows. The line is
 * left empty. */
async function recalls(/** @type {ConsolePage} */ console, /** @type {string[]} */ recalled) {
  for (const line of recalled) {
    await console.keys([Up]);
    await console.waitRow(line);
  }
  await console.keys([Up, 'z']);
  await console.waitRow(`${recalled.at(-1) ?? ''}z`);
  await console.keys([key('Control+u')]);
  await console.waitRow('');
}

/** The lines that the page's storage holds, or null for none. */
function storedLines(/** @type {ConsolePage} */ console) {
  return console.evaluate((name) => {
    const text = localStorage.getItem(name);
    return text === null ? null : JSON.parse(text);
  }, kHistoryKey);
}

/** Waits until the status line says that the history is forgotten. */
function waitForgotten(/** @type {ConsolePage} */ console) {
  return console.waitFor((said) => document.getElementById('status')?.textContent === said, [kForgotten],
    { what: `the status line to read ${JSON.stringify(kForgotten)}`, seen: async () => `it reads ${JSON.stringify(await console.status())}` });
}

// ---------------------------------------------------------------------------

test('a reload recalls the lines read before it, neither blank ones nor repeats', async () => {
  await withPage(async (console) => {
    await enter(console, ['setpower 7', '', '   ', 'setmatrix 3', 'setmatrix 3']);
    assert.deepEqual(await storedLines(console), ['setpower 7', 'setmatrix 3'], 'the lines under the key of their own');
    await console.reload();
    await recalls(console, ['setmatrix 3', 'setpower 7']);
    // The lines of the second visit go after those of the first.
    await enter(console, ['setpower 1']);
    await console.reload();
    await recalls(console, ['setpower 1', 'setmatrix 3', 'setpower 7']);
  });
});

test('a fresh console after ! recalls the lines of the one before, ! included', async () => {
  await withPage(async (console) => {
    await enter(console, ['setmatrix 3', 'setpower 1']);
    await console.restart();
    await recalls(console, ['!', 'setpower 1', 'setmatrix 3']);
  });
});

test('the button forgets the lines, in this tab and for the next visit, and says so', async () => {
  await withPage(async (console) => {
    await enter(console, ['setmatrix 3', 'setpower 1']);
    // Up has been pressed: the line recalled stays, and nothing more is.
    await console.keys([Up]);
    await console.waitRow('setpower 1');
    await console.click('#forget-history');
    await waitForgotten(console);
    assert.equal(await storedLines(console), null, 'the storage');
    await console.keys([Up, 'z']);
    await console.waitRow('setpower 1z');
    await console.keys([key('Control+u')]);
    await recalls(console, []);

    // The lines read after it are kept as before.
    await enter(console, ['setpower 2']);
    await console.reload();
    await recalls(console, ['setpower 2']);
    await console.restart();
    await recalls(console, ['!', 'setpower 2']);
  });
});

test('two tabs at once both keep their lines, in the order they were read', async () => {
  await withPage(async (console) => {
    await enter(console, ['setpower 1']);
    // A second tab of the page, opened by a real click as a visitor would.
    await console.evaluate(() => {
      const button = document.createElement('button');
      button.id = 'second-tab';
      button.textContent = 'Deuxième onglet';
      button.addEventListener('click', () => {
        Object.assign(window, { secondTab: window.open(location.href, '_blank') });
        // The keys go on to this tab's terminal, not to the button.
        window.terminal.focus();
      });
      document.querySelector('header')?.append(button);
    });
    await console.click('#second-tab');
    /** Types `text` in the second tab. */
    const typeInSecond = (/** @type {string} */ text) =>
      console.evaluate((t) => /** @type {{secondTab: Window}} */ (/** @type {unknown} */ (window)).secondTab.belvrand.type(t), text);
    /** Waits until the second tab's console reads, its line `row`. The
     * second page starts a worker and a program of its own, which a busy
     * machine may take well past the usual bound to do. */
    const secondReads = (/** @type {string} */ row) => console.waitFor((r) => {
      const other = /** @type {{secondTab?: Window | null}} */ (window).secondTab?.belvrand;
      if (other?.state !== 'reading') return false;
      const { rows, y } = other.screen();
      return rows[y] === r;
    }, [row], { timeout: 30_000, what: `the second tab reading, its line ${JSON.stringify(row)}` });
    await secondReads('');
    // The second tab recalls the first one's line from its start.
    await typeInSecond('\x1b[A');
    await secondReads('setpower 1');
    await typeInSecond('\x15setpower 2\r');
    await secondReads('');
    await enter(console, ['setpower 3']);
    await typeInSecond('setpower 4\r');
    await secondReads('');
    assert.deepEqual(await storedLines(console), ['setpower 1', 'setpower 2', 'setpower 3', 'setpower 4']);
    await console.evaluate(() => /** @type {{secondTab: Window}} */ (/** @type {unknown} */ (window)).secondTab.close());
    await console.reload();
    await recalls(console, ['setpower 4', 'setpower 3', 'setpower 2', 'setpower 1']);
  });
});

test('the lines that a session\'s link types are recalled as typed lines, and kept', async () => {
  const lines = ['setmatrix 3', 'setpower 5'];
  const { link } = /** @type {{link: string}} */ (linkTo(suite.server.url, typed(...lines)));
  await withPage(async (console) => {
    // The link is offered first; nothing is typed, nor kept, before "Rejouer".
    await console.waitFor(() => document.getElementById('link-offer')?.hidden === false, [], { what: 'the link offered' });
    await recalls(console, []);
    await console.click('#link-replay');
    await console.waitSaved(native(typed(...lines)).length);
    await recalls(console, ['setpower 5', 'setmatrix 3']);
    await console.reload();
    await recalls(console, ['setpower 5', 'setmatrix 3']);
  }, {}, link);
});

// Each case: a script run before the page's that makes the browser refuse
// the page's storage, as one that keeps no site data does, or refuse to
// write it, as at a full quota (suite.serveScripted()).
const kRefusedCases = [
  {
    name: 'refused',
    script: 'Object.defineProperty(window, "localStorage", { get() { throw new DOMException("refusé", "SecurityError"); } });',
  },
  {
    name: 'full',
    script: 'Storage.prototype.setItem = function () { throw new DOMException("plein", "QuotaExceededError"); };',
  },
];

test('a storage refused keeps the lines for the visit alone, and nothing is said of it', async (t) => {
  const { url, at } = await suite.serveScripted(t, kRefusedCases);
  await withPage(async (console) => {
    for (const { name } of kRefusedCases) {
      await console.reload(15_000, at(name));
      await enter(console, ['setmatrix 3', 'setpower 1']);
      await console.restart();
      await recalls(console, ['!', 'setpower 1', 'setmatrix 3']);
      assert.equal(await console.status(), '', `${name}: the status line`);
      assert.deepEqual(await console.evaluate(() => /** @type {{thrown: string[]}} */ (/** @type {unknown} */ (window)).thrown),
        [], `${name}: errors thrown`);
      // The next visit has none of them.
      await console.reload(15_000, at(name));
      await recalls(console, []);
      await console.click('#forget-history');
      await waitForgotten(console);
    }
  }, { runQuery: false }, withQuery(url, suite.engine.query));
});
