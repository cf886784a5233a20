// WebKitGTK's MiniBrowser, driven by selenium-webdriver through
// WebKitWebDriver, on a virtual display of its own (Xvfb). The harness starts
// the display and the driver itself, in process groups of their own, and ends
// them all, the browsers the driver started included, whatever happens; a
// browser that dies in the middle fails the run at once.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { Builder, Key } from 'selenium-webdriver';
import { ConsolePage, watchViolations } from './console_page.mjs';
import { kViewport, program, withQuery } from './engine.mjs';
import { poll, sleep } from './poll.mjs';
import { alive, family, kCallMilliseconds, NoAnswer, ProcessWatch } from './processes.mjs';
import { freePort } from './server.mjs';

/** @typedef {import('./engine.mjs').Run} Run */
/** @typedef {import('./engine.mjs').OpenOptions} OpenOptions */
/** @typedef {import('selenium-webdriver').WebDriver} WebDriver */

/** The keys that selenium names otherwise. @type {Record<string, string>} */
const kSeleniumKeys = {
  Control: Key.CONTROL,
  Shift: Key.SHIFT,
  Alt: Key.ALT,
  Enter: Key.ENTER,
  Tab: Key.TAB,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  Home: Key.HOME,
  End: Key.END,
  Escape: Key.ESCAPE,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
};

function seleniumKey(/** @type {string} */ name) {
  const key = kSeleniumKeys[name] ?? (name.length === 1 ? name : null);
  if (key === null) throw new Error(`no key ${name} for WebKit`);
  return key;
}

class SeleniumPage extends ConsolePage {
  constructor(/** @type {SeleniumEngine} */ engine, /** @type {WebDriver} */ driver,
    /** @type {number | undefined} */ browserPid) {
    super();
    this.engine = engine;
    this.driver = driver;
    /** The MiniBrowser of this page. */
    this.browserPid = browserPid;
    /** The window's frame around the page, learnt as it goes. */
    this.frame = { width: 0, height: 0 };
  }

  /**
   * @template {unknown[]} A
   * @template R
   * @param {number} limit
   * @param {(...args: A) => R} fn
   * @param {A} args
   * @returns {Promise<Awaited<R>>}
   */
  evaluateWithin(limit, fn, ...args) {
    return this.engine.watch.guard(this.driver.executeScript(/** @type {Function} */ (fn), ...args),
      'a script run in the page', limit);
  }

  /** The keys of `steps` in one chain of actions, one round trip. */
  async keys(/** @type {(string | {key: string})[]} */ steps) {
    let actions = this.driver.actions();
    for (const step of steps) {
      if (typeof step === 'string') {
        actions = actions.sendKeys(step);
      } else {
        const parts = step.key.split('+');
        const modifiers = parts.slice(0, -1);
        for (const modifier of modifiers) actions = actions.keyDown(seleniumKey(modifier));
        actions = actions.sendKeys(seleniumKey(/** @type {string} */ (parts.at(-1))));
        for (const modifier of modifiers.reverse()) actions = actions.keyUp(seleniumKey(modifier));
      }
    }
    await this.engine.watch.guard(actions.perform(), `the keys ${JSON.stringify(steps).slice(0, 80)}`);
  }

  type(/** @type {string} */ text) {
    return this.keys([text]);
  }

  press(/** @type {string} */ name) {
    return this.keys([{ key: name }]);
  }

  async click(/** @type {string} */ selector) {
    const { watch } = this.engine;
    const what = `a click on ${selector}`;
    const element = await watch.guard(this.driver.findElement({ css: selector }), what);
    await watch.guard(this.driver.actions().move({ origin: element }).click().perform(), what);
  }

  async doubleClick(/** @type {string} */ selector) {
    const { watch } = this.engine;
    const what = `a double click on ${selector}`;
    const element = await watch.guard(this.driver.findElement({ css: selector }), what);
    await watch.guard(this.driver.actions().move({ origin: element }).doubleClick().perform(), what);
  }

  /** MiniBrowser keeps no download that the driver can name: the click is
   * real, the bytes are those it hands to the download. */
  async saved() {
    await this.click('#save-output');
    return this.output();
  }

  /** WebKit holds back an eval() inside the driver's script, as the page's
   * Trusted Types require: `source` is run as the driver's script itself. */
  async runSource(/** @type {string} */ source) {
    await this.engine.watch.guard(this.driver.executeScript(source), 'a script run in the page');
  }

  /** No script runs before the page's: its policy's violations are
   * watched from its load on. */
  async loaded() {
    await this.evaluate(watchViolations);
  }

  /** @returns {Promise<string[]>} */
  errors() {
    return this.evaluate(() => /** @type {{belvrandErrors?: string[]}} */ (window).belvrandErrors ?? []);
  }

  /** Sizes the window so that the page's viewport is `width` × `height`.
   * Its toolbar may take another height at another width. */
  async setViewport(/** @type {{width: number, height: number}} */ { width, height }, limit = kCallMilliseconds) {
    const frame = this.driver.manage().window();
    const inner = () => this.evaluateWithin(limit, () => [window.innerWidth, window.innerHeight]);
    for (let attempt = 0; attempt < 5; attempt += 1) {
      const rect = { width: width + this.frame.width, height: height + this.frame.height };
      await this.engine.watch.guard(frame.setRect(rect), `the window sized to ${rect.width}x${rect.height}`, limit);
      /** @type {number[] | null} */
      let last = null;
      const now = await poll(
        async () => {
          /** @type {number[]} */
          const size = await inner();
          const steady = last !== null && size[0] === last[0] && size[1] === last[1];
          last = size;
          return steady ? size : null;
        },
        { timeout: 5000, interval: 50, what: 'the viewport settled', seen: () => `it is ${last}` },
      );
      if (now[0] === width && now[1] === height) return;
      this.frame.width += width - now[0];
      this.frame.height += height - now[1];
    }
    throw new Error(`the viewport is ${await inner()}, not ${width}x${height}`);
  }

  async screenshot(/** @type {string} */ file) {
    fs.writeFileSync(file, Buffer.from(await this.engine.watch.guard(this.driver.takeScreenshot(), 'a screenshot'), 'base64'));
  }

  async close() {
    this.engine.watch.forget(this.browserPid);
    await this.engine.watch.guard(this.driver.quit(), 'the end of the session');
  }
}

class SeleniumEngine {
  /**
   * @param {Run} run
   * @param {{xvfb: import('node:child_process').ChildProcess,
   *   driver: import('node:child_process').ChildProcess, port: number, minibrowser: string,
   *   watch: ProcessWatch}} started
   */
  constructor(run, { xvfb, driver, port, minibrowser, watch }) {
    this.run = run.run;
    this.name = run.name;
    this.query = run.query;
    this.build = run.build;
    this.server = `http://127.0.0.1:${port}`;
    this.xvfb = xvfb;
    this.driver = driver;
    this.minibrowser = minibrowser;
    this.watch = watch;
    /** @type {string | null} */
    this.browserVersion = null;
  }

  can(/** @type {string} */ _capability) {
    return false;
  }

  /** MiniBrowser's version, as its first session gives it. */
  async version() {
    if (this.browserVersion === null) await (await this.open('about:blank', { wait: null })).close();
    return this.browserVersion;
  }

  /** Every process of this engine's now: the display, the driver and the
   * browsers it started. */
  processes() {
    return [this.xvfb.pid, this.driver.pid].flatMap((pid) => (pid === undefined ? [] : family(pid)));
  }

  /** The folders that the engine's programs keep their files in: none of
   * the harness's own. */
  folders() {
    return [];
  }

  /** The browsers that the driver has started, by pid. */
  browsers() {
    return this.driver.pid === undefined ? [] : family(this.driver.pid).filter((pid) => pid !== this.driver.pid);
  }

  /**
   * A page of its own browser, at `url`. Under a heavy load, the driver has
   * been seen to give no answer while it starts a browser for a new session;
   * a call of the opening that gets none within kOpenMilliseconds ends that
   * browser, says so on standard error, and the page is opened once again in
   * a second one.
   */
  async open(/** @type {string} */ url, /** @type {OpenOptions} */ options = {}) {
    if (options.mobile) throw new Error(`${this.name} has no mobile emulation`);
    if (options.preload) throw new Error(`${this.name} runs no script before the page's`);
    try {
      return await this.openOnce(url, options);
    } catch (error) {
      if (!(error instanceof NoAnswer)) throw error;
      console.error(`${this.name}: ${error.message}; the page opens in a second browser`);
      return this.openOnce(url, options);
    }
  }

  async openOnce(/** @type {string} */ url, /** @type {OpenOptions} */ {
    query, runQuery = true, viewport, wait = 'reading', timeout = 15_000,
  }) {
    const before = new Set(this.browsers());
    /** The browsers started since, and not ended by the driver. */
    const started = () => this.browsers().filter((pid) => !before.has(pid));
    /** @type {WebDriver | null} */
    let driver = null;
    try {
      driver = await this.watch.guard(new Builder()
        .usingServer(this.server)
        .withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: this.minibrowser, args: ['--automation'] },
        })
        .build(), 'a new session of MiniBrowser', kOpenMilliseconds);
    } catch (error) {
      if (error instanceof NoAnswer) endBrowsers(started());
      throw error;
    }
    // The driver's new child is this page's browser.
    const [browserPid] = started();
    this.watch.watch(browserPid, 'MiniBrowser');
    try {
      const me = new SeleniumPage(this, driver, browserPid);
      this.browserVersion ??= `MiniBrowser ${(await this.watch.guard(driver.getCapabilities(),
        'the session\'s capabilities', kOpenMilliseconds)).get('browserVersion')}`;
      // The harness limits each script itself (evaluateWithin).
      await this.watch.guard(driver.manage().setTimeouts({ script: 3_600_000, pageLoad: timeout }),
        'the session\'s timeouts', kOpenMilliseconds);
      await me.setViewport(viewport ?? kViewport, kOpenMilliseconds);
      // The driver's own limit for the load, `timeout`, is the shorter.
      await this.watch.guard(driver.get(withQuery(url, runQuery ? this.query : '', query)),
        `loading ${url}`, Math.max(kOpenMilliseconds, timeout + 5000));
      // No script runs before the page's own: errors are caught from here on.
      await me.evaluate(() => {
        /** @type {string[]} */
        const errors = [];
        Object.assign(window, { belvrandErrors: errors });
        window.addEventListener('error', (event) => errors.push(event.message));
        window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
      });
      await me.loaded();
      if (wait) await me.waitState(wait, timeout);
      return me;
    } catch (error) {
      this.watch.forget(browserPid);
      // A browser whose driver gives no answer is ended, which ends its
      // session; otherwise the session is ended as usual.
      if (error instanceof NoAnswer) endBrowsers(started());
      await this.watch.guard(driver.quit(), 'the end of the session', 5000).catch(() => {});
      throw error;
    }
  }

  /** Ends the driver, the browsers it started and the display, and waits
   * until they are gone. */
  async close() {
    this.watch.end();
    await endGroups([this.driver, this.xvfb]);
  }
}

/** The limit of each driver call while a page opens, which takes a second
 * or two on a busy machine. */
const kOpenMilliseconds = 15_000;

/** Ends the browsers `pids` at once. */
function endBrowsers(/** @type {number[]} */ pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

/** Ends each process and its group: SIGTERM, then SIGKILL to what is left
 * after two seconds. Resolves once none of them is left. */
async function endGroups(/** @type {import('node:child_process').ChildProcess[]} */ processes) {
  const pids = processes.flatMap((child) => (child.pid === undefined ? [] : family(child.pid)));
  const signal = (/** @type {NodeJS.Signals} */ name) => {
    for (const child of processes) {
      try {
        if (child.pid !== undefined) process.kill(-child.pid, name);
      } catch {
        // already gone
      }
    }
    for (const pid of pids) {
      try {
        process.kill(pid, name);
      } catch {
        // already gone
      }
    }
  };
  signal('SIGTERM');
  const gone = () => pids.every((pid) => !alive(pid));
  for (let waited = 0; waited < 2000 && !gone(); waited += 50) await sleep(50);
  if (!gone()) signal('SIGKILL');
  for (let waited = 0; waited < 3000 && !gone(); waited += 50) await sleep(50);
}

/** Xvfb on the first free display, and the display's number. */
async function startDisplay(/** @type {string} */ xvfbProgram) {
  // -displayfd: the server finds a free display and writes its number on
  // that descriptor.
  const xvfb = spawn(xvfbProgram, ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const pipe = /** @type {import('node:stream').Readable} */ (xvfb.stdio[3]);
  let said = '';
  pipe.on('data', (chunk) => {
    said += chunk;
  });
  try {
    const display = await poll(
      () => {
        if (xvfb.exitCode !== null) throw new Error(`${xvfbProgram} exited with ${xvfb.exitCode}`);
        return /^\d+\n/.test(said) ? said.trim() : null;
      },
      { timeout: 15_000, interval: 20, what: `${xvfbProgram} telling its display` },
    );
    pipe.destroy();
    return { xvfb, display };
  } catch (error) {
    await endGroups([xvfb]);
    throw error;
  }
}

/** WebKitWebDriver on a display of its own, which starts a MiniBrowser for
 * each page. */
export async function launchWebKit(/** @type {Run} */ run) {
  const driverProgram = program('BELVRAND_WEBKIT_DRIVER');
  const minibrowser = program('BELVRAND_MINIBROWSER');
  const xvfbProgram = program('BELVRAND_XVFB');
  const watch = new ProcessWatch();
  const { xvfb, display } = await startDisplay(xvfbProgram);
  watch.watch(xvfb.pid, 'Xvfb');
  const port = await freePort();
  const driver = spawn(driverProgram, [`--port=${port}`], {
    stdio: 'ignore',
    detached: true,
    env: { ...process.env, DISPLAY: `:${display}` },
  });
  watch.watch(driver.pid, 'WebKitWebDriver');
  const engine = new SeleniumEngine(run, { xvfb, driver, port, minibrowser, watch });
  try {
    await poll(
      async () => {
        try {
          const response = await watch.guard(fetch(`${engine.server}/status`, { signal: AbortSignal.timeout(1000) }));
          return (await response.json()).value?.ready;
        } catch {
          if (watch.failure !== null) throw watch.failure;
          return false; // not listening yet
        }
      },
      { timeout: 30_000, interval: 100, what: `${driverProgram} answering on port ${port}` },
    );
  } catch (error) {
    await engine.close();
    throw error;
  }
  return engine;
}
