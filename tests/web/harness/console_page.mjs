// One page of the console in a browser, and what a test does with it,
// whatever drives it. A driver's class gives evaluate(), the keys, clicks and
// taps, the viewport, screenshots, downloads and errors; the rest is written
// once here. The page is read only through window.belvrand and its own
// elements.

import { poll } from './poll.mjs';
import { kCallMilliseconds } from './processes.mjs';

/** A wait's limit unless it says otherwise: far below a test's. */
export const kWaitMilliseconds = 10_000;

/** @typedef {{key: string}} KeyPress */
/** @typedef {{rows: string[], x: number, y: number, columns: number, scrolledBack: number}} Screen */

export class ConsolePage {
  /**
   * fn(...args)'s result in the page, as JSON values, within `limit` ms.
   * Each driver gives it.
   * @template {unknown[]} A
   * @template R
   * @param {number} _limit
   * @param {(...args: A) => R} _fn
   * @param {A} _args
   * @returns {Promise<Awaited<R>>}
   */
  evaluateWithin(_limit, _fn, ..._args) {
    throw new Error('no driver');
  }

  /**
   * fn(...args)'s result in the page, as JSON values, within a driver
   * call's limit.
   * @template {unknown[]} A
   * @template R
   * @param {(...args: A) => R} fn
   * @param {A} args
   * @returns {Promise<Awaited<R>>}
   */
  evaluate(fn, ...args) {
    return this.evaluateWithin(kCallMilliseconds, fn, ...args);
  }

  /** Types `text` with the driver's real key events. @returns {Promise<void>} */
  type(/** @type {string} */ _text) {
    throw new Error('no driver');
  }

  /** Presses the key `name` ("Enter", "Control+c"). @returns {Promise<void>} */
  press(/** @type {string} */ _name) {
    throw new Error('no driver');
  }

  /** The errors thrown in the page. @returns {Promise<string[]>} */
  errors() {
    throw new Error('no driver');
  }

  /** Runs `source`, a script's text, in the page. The page's policy allows
   * no eval() of its own; a driver's evaluation it does not hold back, in
   * Chromium and Firefox even when the driver's script calls eval(). */
  async runSource(/** @type {string} */ source) {
    await this.evaluate((text) => {
      (0, eval)(text);
    }, source);
  }

  /** What the page's Content Security Policy refused, in this tab, since
   * watchViolations() first ran in it, reloads included. */
  violations() {
    return this.evaluate(() => /** @type {string[]} */ (JSON.parse(sessionStorage.getItem('belvrand-test-violations') ?? '[]')));
  }

  /** Once a document of the page has loaded, where no script of the
   * driver's runs before the page's own. */
  async loaded() {}

  /** A real click on the element that `selector` picks. @returns {Promise<void>} */
  click(/** @type {string} */ _selector) {
    throw new Error('no driver');
  }

  /** A real double click on the element that `selector` picks. @returns {Promise<void>} */
  doubleClick(/** @type {string} */ _selector) {
    throw new Error('no driver');
  }

  /** The bytes that a real click on the save button gives. @returns {Promise<Buffer>} */
  saved() {
    throw new Error('no driver');
  }

  /** Sizes the page's viewport. @returns {Promise<void>} */
  setViewport(/** @type {{width: number, height: number}} */ _size) {
    throw new Error('no driver');
  }

  /** Writes a screenshot of the page, as PNG, to `file`. @returns {Promise<void>} */
  screenshot(/** @type {string} */ _file) {
    throw new Error('no driver');
  }

  /** Closes the page. @returns {Promise<void>} */
  close() {
    throw new Error('no driver');
  }

  /** What the page shows now, for a wait that failed: the console's state,
   * the saved output's size, the status line and the screen's last rows. */
  async describe() {
    const seen = await this.evaluate(() => {
      const { belvrand } = window;
      if (belvrand === undefined) return null;
      const { rows, y } = belvrand.screen();
      return {
        state: belvrand.state,
        saved: belvrand.outputSize,
        status: document.getElementById('status')?.textContent ?? '',
        rows: rows.slice(Math.max(0, y - 5), y + 1),
      };
    });
    if (seen === null) return 'the page has no window.belvrand';
    return `the console is ${seen.state} with ${seen.saved} bytes saved, the status line reads ` +
      `${JSON.stringify(seen.status)}, the screen ends:\n${seen.rows.join('\n')}`;
  }

  /**
   * Waits until fn(...args), run in the page, gives a true value; returns it.
   * @template {unknown[]} A
   * @template R
   * @param {(...args: A) => R} fn
   * @param {A} [args]
   * @param {{timeout?: number, interval?: number, what?: string, seen?: () => Promise<string>}} [options]
   */
  waitFor(fn, args = /** @type {A} */ (/** @type {unknown} */ ([])), { timeout = kWaitMilliseconds, interval = 20, what, seen } = {}) {
    return poll(() => this.evaluate(fn, ...args), {
      timeout,
      interval,
      what: what ?? `${fn}`,
      seen: seen ?? (() => this.describe()),
    });
  }

  /** Presses the keys of `steps`: a string is typed, {key} is pressed. */
  async keys(/** @type {(string | KeyPress)[]} */ steps) {
    for (const step of steps) {
      if (typeof step === 'string') await this.type(step);
      else await this.press(step.key);
    }
  }

  /** Pastes `text` as the browser's paste does. */
  paste(/** @type {string} */ text) {
    return this.evaluate((t) => window.belvrand.paste(t), text);
  }

  /** The console's state: loading, reading, running or ended. */
  state() {
    return this.evaluate(() => window.belvrand?.state ?? null);
  }

  /** Loads the page again, its storage kept, until the console reads; at
   * the address `at` if given, of the page's origin. */
  async reload(timeout = 15_000, at = /** @type {string | null} */ (null)) {
    await this.evaluate((address) => {
      Object.assign(window, { beforeReload: true });
      if (address !== null) history.replaceState(null, '', address);
      setTimeout(() => location.reload(), 0);
    }, at);
    await poll(
      async () => {
        try {
          return await this.evaluate(
            () => !('beforeReload' in window) && window.belvrand?.state === 'reading',
          );
        } catch {
          return false; // between two documents
        }
      },
      { timeout, interval: 50, what: 'the page loaded again, its console reading', seen: () => this.describe() },
    );
    await this.loaded();
  }

  async waitState(/** @type {string} */ state, timeout = kWaitMilliseconds) {
    await this.waitFor((s) => window.belvrand?.state === s, [state], {
      timeout,
      what: `the console ${state}`,
      seen: async () => `${await this.describe()}\nerrors thrown in the page: ${JSON.stringify(await this.errors())}`,
    });
  }

  /** Ends the console, with "!" unless it has ended already, and starts a
   * fresh one with Enter, as a visitor does; returns once it reads. */
  async restart() {
    if ((await this.state()) !== 'ended') {
      await this.type('!');
      await this.press('Enter');
      await this.waitState('ended');
    }
    await this.press('Enter');
    await this.waitState('reading');
  }

  /** The saved output's size so far, in bytes. */
  savedSize() {
    return this.evaluate(() => window.belvrand.outputSize);
  }

  /** Waits until the console reads again with exactly `size` bytes saved. */
  async waitSaved(/** @type {number} */ size, timeout = 20_000) {
    await this.waitFor(
      (n) => window.belvrand.state === 'reading' && window.belvrand.outputSize === n,
      [size],
      { timeout, what: `the console reading with ${size} bytes saved` },
    );
  }

  /** The saved output through window.belvrand.output(), as the save button
   * gives it. */
  async output() {
    const base64 = await this.evaluate(async () => {
      const blob = await window.belvrand.output();
      const bytes = new Uint8Array(blob === null ? 0 : await blob.arrayBuffer());
      let text = '';
      for (let at = 0; at < bytes.length; at += 32768) {
        text += String.fromCharCode(...bytes.subarray(at, at + 32768));
      }
      return btoa(text);
    });
    return Buffer.from(base64, 'base64');
  }

  /** The saved output's size, its first `head` bytes and its last `tail`
   * bytes, through window.belvrand.output(), without the bytes between:
   * tens of megabytes after a fast run, whose ends tell how it stopped. */
  async outputEnds(/** @type {number} */ head, /** @type {number} */ tail) {
    const ends = await this.evaluate(async (h, t) => {
      const blob = await window.belvrand.output();
      if (blob === null) return null;
      const base64 = async (/** @type {Blob} */ part) => {
        const bytes = new Uint8Array(await part.arrayBuffer());
        return btoa(String.fromCharCode(...bytes));
      };
      return { size: blob.size, head: await base64(blob.slice(0, h)), tail: await base64(blob.slice(Math.max(0, blob.size - t))) };
    }, head, tail);
    if (ends === null) throw new Error('no console to save the output of');
    return { size: ends.size, head: Buffer.from(ends.head, 'base64'), tail: Buffer.from(ends.tail, 'base64') };
  }

  /** The terminal's screen: its rows' text, the cursor, its width and how
   * far the view is scrolled back. @returns {Promise<Screen>} */
  screen() {
    return this.evaluate(() => window.belvrand.screen());
  }

  /** The rows of the buffer from the top down to the cursor's row, that row
   * left out. */
  transcript() {
    return this.evaluate(() => window.belvrand.transcript());
  }

  /** Waits until the screen's row at the cursor, `offset` rows down from
   * it, reads `text`; returns the screen. */
  async waitRow(/** @type {string} */ text, { offset = 0, timeout = 5000 } = {}) {
    return this.waitFor(
      (/** @type {string} */ t, /** @type {number} */ o) => {
        const screen = window.belvrand.screen();
        return screen.rows[screen.y + o] === t ? screen : null;
      },
      [text, offset],
      {
        timeout,
        what: `the row ${offset} below the cursor to read ${JSON.stringify(text)}`,
        seen: async () => {
          const { rows, y } = await this.screen();
          return `it reads ${JSON.stringify(rows[y + offset])}; the screen:\n${rows.join('\n')}`;
        },
      },
    );
  }

  /** Waits until some row of the screen holds `text`. */
  async waitScreen(/** @type {string} */ text, timeout = 5000) {
    await this.waitFor((t) => window.belvrand.screen().rows.some((row) => row.includes(t)), [text], {
      timeout,
      what: `a row that holds ${JSON.stringify(text)}`,
      seen: async () => `the screen:\n${(await this.screen()).rows.join('\n')}`,
    });
  }

  /** The status line's text. */
  status() {
    return this.evaluate(() => document.getElementById('status')?.textContent ?? '');
  }

  /** The ms from the navigation's start to the banner on screen: from the
   * script run before the page's own where there is one, else the first
   * time a look finds it. */
  bannerTime(timeout = kWaitMilliseconds) {
    return this.waitFor(
      () => {
        const at = /** @type {{bannerAt?: number | null}} */ (window).bannerAt;
        if (typeof at === 'number') return at;
        const first = window.belvrand?.screen().rows[0];
        return at === undefined && first?.startsWith('Console de commande') ? performance.now() : null;
      },
      [],
      { timeout, interval: 5, what: 'the banner' },
    );
  }

  /** Before a Ctrl-C, installs the timing of it: the key's time as the
   * browser took it, and when "Animation interrompue" is first on the
   * screen. interruptLatency() then gives the difference in ms. */
  armInterruptTiming() {
    return this.evaluate(() => {
      /** @type {{keyAt: number | null, shownAt: number | null}} */
      const probe = { keyAt: null, shownAt: null };
      Object.assign(window, { interruptProbe: probe });
      document.addEventListener(
        'keydown',
        (event) => {
          if (probe.keyAt === null && event.ctrlKey && event.key === 'c') probe.keyAt = event.timeStamp;
        },
        true,
      );
      const stop = window.belvrand.onShown(() => {
        if (probe.keyAt === null) return;
        if (window.belvrand.screen().rows.some((row) => row.includes('nimation interrompue'))) {
          probe.shownAt = performance.now();
          stop();
        }
      });
    });
  }

  /** The ms from the key to the message, or null if the message is not on
   * the screen after `timeout` ms: the last frame may leave the terminal
   * inside an escape sequence or string that takes the message in. */
  async interruptLatency(timeout = 3000) {
    /** @typedef {{interruptProbe: {keyAt: number, shownAt: number | null}}} Probed */
    try {
      await this.waitFor(() => /** @type {Probed} */ (/** @type {unknown} */ (window)).interruptProbe.shownAt !== null,
        [], { timeout, what: 'Animation interrompue on the screen' });
    } catch {
      return null;
    }
    return this.evaluate(() => {
      const { keyAt, shownAt } = /** @type {Probed} */ (/** @type {unknown} */ (window)).interruptProbe;
      return /** @type {number} */ (shownAt) - keyAt;
    });
  }

  /** @returns {Promise<string>} */
  clipboardText() {
    throw new Error('this engine does not let the tests read the clipboard');
  }

  /** @returns {Promise<void>} */
  throttle(/** @type {number} */ _rate) {
    throw new Error('this engine cannot slow the page\'s CPU');
  }

  /** @returns {Promise<number>} */
  heapSize() {
    throw new Error('this engine gives no exact heap size');
  }

  /** @returns {Promise<void>} */
  tap(/** @type {string} */ _selector, /** @type {{whileDown?: () => void, liftOver?: string}} */ _options = {}) {
    throw new Error('this engine has no touch screen');
  }
}

/** In the page, before its own scripts where the driver can: keeps each
 * violation of its Content Security Policy in the tab's sessionStorage,
 * which a reload keeps, for violations(). */
export function watchViolations() {
  document.addEventListener('securitypolicyviolation', (event) => {
    const key = 'belvrand-test-violations';
    const seen = JSON.parse(sessionStorage.getItem(key) ?? '[]');
    seen.push(`${event.effectiveDirective} refused ${event.blockedURI || 'an inline script or style'}` +
      ` (${event.sourceFile}:${event.lineNumber})`);
    sessionStorage.setItem(key, JSON.stringify(seen));
  });
}

/** Before the page's own scripts: notes when the banner comes on screen,
 * in window.bannerAt. */
export function watchBanner() {
  const record = /** @type {{bannerAt: number | null}} */ (/** @type {unknown} */ (window));
  record.bannerAt = null;
  const watch = () => {
    // Until page.js sets it, there is no window.belvrand.
    const { belvrand } = window;
    if (belvrand === undefined) {
      requestAnimationFrame(watch);
      return;
    }
    const look = () => {
      if (record.bannerAt === null && belvrand.screen().rows[0]?.startsWith('Console de commande')) {
        record.bannerAt = performance.now();
      }
    };
    belvrand.onShown(look);
    look();
  };
  requestAnimationFrame(watch);
}
