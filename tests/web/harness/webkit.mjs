// WebKitGTK's MiniBrowser, driven by selenium-webdriver through
// WebKitWebDriver, on a virtual display of its own (xvfb-run).

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { Builder, Key } from 'selenium-webdriver';
import { ConsolePage } from './console_page.mjs';
import { kViewport, program, withQuery } from './engine.mjs';
import { poll, sleep } from './poll.mjs';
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
  constructor(/** @type {SeleniumEngine} */ engine, /** @type {WebDriver} */ driver) {
    super();
    this.engine = engine;
    this.driver = driver;
    /** The window's frame around the page, learnt as it goes. */
    this.frame = { width: 0, height: 0 };
  }

  /**
   * @template {unknown[]} A
   * @template R
   * @param {(...args: A) => R} fn
   * @param {A} args
   * @returns {Promise<Awaited<R>>}
   */
  evaluate(fn, ...args) {
    return this.driver.executeScript(/** @type {Function} */ (fn), ...args);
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
    await actions.perform();
  }

  type(/** @type {string} */ text) {
    return this.keys([text]);
  }

  press(/** @type {string} */ name) {
    return this.keys([{ key: name }]);
  }

  async click(/** @type {string} */ selector) {
    await this.driver.actions().move({ origin: await this.driver.findElement({ css: selector }) }).click().perform();
  }

  /** MiniBrowser keeps no download that the driver can name: the click is
   * real, the bytes are those it hands to the download. */
  async saved() {
    await this.click('#save-output');
    return this.output();
  }

  /** @returns {Promise<string[]>} */
  errors() {
    return this.evaluate(() => /** @type {{belvrandErrors?: string[]}} */ (window).belvrandErrors ?? []);
  }

  /** Sizes the window so that the page's viewport is `width` × `height`.
   * Its toolbar may take another height at another width. */
  async setViewport(/** @type {{width: number, height: number}} */ { width, height }) {
    const frame = this.driver.manage().window();
    const inner = () => this.evaluate(() => [window.innerWidth, window.innerHeight]);
    for (let attempt = 0; attempt < 5; attempt += 1) {
      await frame.setRect({ width: width + this.frame.width, height: height + this.frame.height });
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
    fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }

  close() {
    return this.driver.quit();
  }
}

class SeleniumEngine {
  /**
   * @param {Run} run
   * @param {string} server the driver's address
   * @param {import('node:child_process').ChildProcess} xvfb
   * @param {string} minibrowser
   */
  constructor(run, server, xvfb, minibrowser) {
    this.run = run.run;
    this.name = run.name;
    this.query = run.query;
    this.build = run.build;
    this.server = server;
    this.xvfb = xvfb;
    this.minibrowser = minibrowser;
    this.exited = new Promise((resolve) => xvfb.once('exit', resolve));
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

  async open(/** @type {string} */ url, /** @type {OpenOptions} */ {
    query, runQuery = true, viewport, mobile = false, preload, block, wait = 'reading', timeout = 15_000,
  } = {}) {
    if (mobile) throw new Error(`${this.name} has no mobile emulation`);
    if (preload || block) throw new Error(`${this.name} runs no script before the page's and stops no request`);
    const driver = await new Builder()
      .usingServer(this.server)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: this.minibrowser, args: ['--automation'] },
      })
      .build();
    try {
      this.browserVersion ??= `MiniBrowser ${(await driver.getCapabilities()).get('browserVersion')}`;
      await driver.manage().setTimeouts({ script: 60_000, pageLoad: timeout });
      const me = new SeleniumPage(this, driver);
      await me.setViewport(viewport ?? kViewport);
      await driver.get(withQuery(url, runQuery ? this.query : '', query));
      // No script runs before the page's own: errors are caught from here on.
      await me.evaluate(() => {
        /** @type {string[]} */
        const errors = [];
        Object.assign(window, { belvrandErrors: errors });
        window.addEventListener('error', (event) => errors.push(event.message));
        window.addEventListener('unhandledrejection', (event) => errors.push(String(event.reason)));
      });
      if (wait) await me.waitState(wait, timeout);
      return me;
    } catch (error) {
      await driver.quit().catch(() => {});
      throw error;
    }
  }

  async close() {
    // The driver, the display server and xvfb-run, in their own group.
    try {
      if (this.xvfb.pid !== undefined) process.kill(-this.xvfb.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    await Promise.race([this.exited, sleep(5000)]);
  }
}

/** WebKitWebDriver on a display of its own, which starts a MiniBrowser for
 * each page. */
export async function launchWebKit(/** @type {Run} */ run) {
  const driverProgram = program('BELVRAND_WEBKIT_DRIVER', ['WebKitWebDriver']);
  const minibrowser = program('BELVRAND_MINIBROWSER', ['MiniBrowser'], [
    `/usr/lib/${os.arch() === 'x64' ? 'x86_64' : os.arch()}-linux-gnu/webkit2gtk-4.1/MiniBrowser`,
  ]);
  const xvfbRun = program('BELVRAND_XVFB_RUN', ['xvfb-run']);
  const port = await freePort();
  // xvfb-run stops its server when the driver ends.
  const xvfb = spawn(xvfbRun, ['-a', '-s', '-screen 0 1920x1080x24', driverProgram, `--port=${port}`], {
    stdio: 'ignore',
    detached: true,
  });
  const engine = new SeleniumEngine(run, `http://127.0.0.1:${port}`, xvfb, minibrowser);
  try {
    await poll(
      async () => {
        if (xvfb.exitCode !== null) throw new Error(`${xvfbRun} ${driverProgram} exited with ${xvfb.exitCode}`);
        try {
          const response = await fetch(`${engine.server}/status`, { signal: AbortSignal.timeout(1000) });
          return (await response.json()).value?.ready;
        } catch {
          return false;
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
