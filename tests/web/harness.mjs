// What the browser tests and the page's benchmark share: a plain static
// server for the page's folder, the page in one of three browser engines,
// the native console for the bytes expected, and a few ways to look at the
// page. Every difference between the engines and their drivers sits here,
// so that a test is written once.
//
// The runs (BELVRAND_RUN, else chromium), each an engine and the page's
// build that it must take:
//   chromium            Debian's chromium, puppeteer-core over CDP   jspi
//   chromium-asyncify   the same, the page opened with ?build=asyncify asyncify
//   firefox             firefox-esr, puppeteer-core over WebDriver BiDi jspi
//   webkit              WebKitGTK's MiniBrowser, selenium-webdriver through
//                       WebKitWebDriver on a virtual display (xvfb-run) asyncify
// BELVRAND_CHROMIUM, BELVRAND_FIREFOX, BELVRAND_WEBKIT_DRIVER,
// BELVRAND_MINIBROWSER and BELVRAND_XVFB_RUN name the programs, else they
// are looked for on PATH (MiniBrowser in WebKitGTK's library folder).
//
// The API:
//   const engine = await launchEngine(run?)
//     engine.run, engine.name ('chromium', 'firefox', 'webkit'),
//     engine.build (the build the page must say it runs), engine.version(),
//     engine.can(capability), engine.close()
//     capabilities, each missing outside Chromium:
//       'mobile'    open({mobile: true}): touch and mobile emulation; tap()
//       'heap'      console.heapSize(): the page's memory after a collection
//       'throttle'  console.throttle(rate): the page's CPU slowed
//       'preload'   open({preload: fn}) runs fn before the page's scripts;
//                   with open({timeBanner: true}) the banner is timed so
//                   (elsewhere, by polling); missing in WebKit only
//       'intercept' open({block: ['name']}) answers 404 for those files;
//                   missing in WebKit only
//   const console = await engine.open(url, {query, runQuery = true,
//       viewport: {width, height}, mobile, timeBanner, preload, block,
//       wait = 'reading', timeout})
//     a page in a browsing context of its own (no storage shared), at url
//     with the run's query (unless runQuery is false) and `query`
//     ('a=b&c=d') added, waiting until the console is in state `wait`
//     (null: no wait)
//   console.keys([...steps])   a string is typed, {key: 'Control+c'} is
//                              pressed; real key events of the driver
//   console.type(text), console.press(key)
//   console.reload()   the page loaded again, its storage kept, until the
//                      console reads
//   console.click(selector), console.tap(selector)   real mouse or touch
//   console.tap(selector, {whileDown, liftOver})   the finger put down on
//     selector; while it is down, `whileDown` runs in the page and the
//     finger slides to the middle of `liftOver`; then it lifts
//   console.evaluate(fn, ...args)   fn's result in the page (JSON values)
//   console.waitFor(fn, args = [], {timeout, interval})   until fn is true
//   console.screen()   {rows, x, y} from the terminal's buffer
//   console.waitRow(text, {offset, timeout}), console.waitScreen(text, timeout)
//   console.state(), console.waitState(state, timeout), console.status()
//   console.savedSize(), console.waitSaved(size, timeout)
//   console.saved()   the bytes the save button downloads (a real click;
//                     where the driver cannot catch a download, WebKit, the
//                     same bytes through window.belvrand.output())
//   console.errors()   the errors thrown in the page (WebKit: from the
//                      console's first line on)
//   console.bannerTime()   ms from the navigation to the banner on screen
//   console.setViewport({width, height}), console.screenshot(path)
//   console.armInterruptTiming(), console.interruptLatency(timeout)
//   console.heapSize(), console.throttle(rate), console.close()

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { Builder, Key } from 'selenium-webdriver';

/** The program named `name` on PATH, or null. */
function onPath(name) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

/** The program that `variable` names, else `names`' first on PATH or
 * `paths`' first that exists. */
function program(variable, names, paths = []) {
  if (process.env[variable]) return process.env[variable];
  for (const name of names) {
    const found = onPath(name);
    if (found) return found;
  }
  const found = paths.find((candidate) => fs.existsSync(candidate));
  if (found) return found;
  throw new Error(`no ${names[0]}: set ${variable}`);
}

/** Resolves after `ms` milliseconds. */
export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Polls `ready` every `interval` ms until it gives a true value, which it
 * returns; throws what `failure` says after `timeout` ms. */
async function poll(ready, { timeout, interval = 20, failure }) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await ready();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(await failure());
    await sleep(interval);
  }
}

/** Serves `dir` with python's http.server, which sends no header of its
 * own choosing beyond the content's type and length. Returns {url, stop},
 * the page's address ending in BELVRAND_WEB_QUERY (such as ?build=asyncify). */
export async function serve(dir) {
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    throw new Error(`${dir} holds no index.html`);
  }
  const port = await freePort();
  const server = spawn(
    process.env.BELVRAND_PYTHON || 'python3',
    ['-m', 'http.server', '--bind', '127.0.0.1', String(port), '-d', dir],
    { stdio: 'ignore' },
  );
  const exited = new Promise((resolve) => server.once('exit', resolve));
  const url = `http://127.0.0.1:${port}/`;
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
  };
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      const response = await fetch(url, { signal: AbortSignal.timeout(1000) });
      await response.arrayBuffer();
      if (response.ok) break;
    } catch {
      // not listening yet
    }
    if (server.exitCode !== null || Date.now() > deadline) {
      await stop();
      throw new Error(`the page server on port ${port} did not answer`);
    }
    await sleep(50);
  }
  return { url: url + (process.env.BELVRAND_WEB_QUERY ?? ''), stop };
}

/** What the native console writes on standard output for `input`. */
export function native(input) {
  const nativeProgram = process.env.BELVRAND_NATIVE;
  if (!nativeProgram) throw new Error('BELVRAND_NATIVE names no program');
  const result = spawnSync(nativeProgram, [], {
    input,
    maxBuffer: 1 << 30,
    timeout: 30_000,
  });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`${nativeProgram} exited with ${result.status}: ${result.stderr}`);
  }
  return result.stdout;
}

/** The lines as the console reads them once typed: each with its "\n". */
export function typed(...lines) {
  return lines.map((line) => `${line}\n`).join('');
}

/** Splits a saved interrupted run into its parts: `prefix` (the bytes
 * before the run), the frames, and what follows "\nAnimation
 * interrompue.\n". Returns {frames, rest} or throws. */
export function splitInterrupted(saved, prefixLength) {
  const message = Buffer.from('\nAnimation interrompue.\n');
  const at = saved.indexOf(message, prefixLength);
  if (at < 0) throw new Error('the saved output says nothing of an interruption');
  const frameBytes = at - prefixLength;
  if (frameBytes % 256 !== 0) {
    throw new Error(`${frameBytes} bytes of frames before the interruption, not whole frames`);
  }
  return {
    count: frameBytes / 256,
    frames: saved.subarray(prefixLength, at),
    rest: saved.subarray(at + message.length),
  };
}

/** The name of the save button's download. */
const kDownloadName = 'belvrand-output.bin';
const kViewport = { width: 1280, height: 720 };

/** Each run: its engine, the query it adds to the page's URL and the build
 * the page must then run. */
export const kRuns = {
  chromium: { engine: 'chromium', query: '', build: 'jspi' },
  'chromium-asyncify': { engine: 'chromium', query: 'build=asyncify', build: 'asyncify' },
  firefox: { engine: 'firefox', query: '', build: 'jspi' },
  webkit: { engine: 'webkit', query: '', build: 'asyncify' },
};

/** `url` with the run's query and `query` added. */
function withQuery(url, ...queries) {
  const result = new URL(url);
  for (const query of queries) {
    for (const [name, value] of new URLSearchParams(query ?? '')) result.searchParams.append(name, value);
  }
  return result.href;
}

/** Reads a finished download of the save button from `dir`, then removes it
 * so that the next one takes the same name. A browser writes it under
 * another name (.crdownload, .part) until it is whole. */
async function takeDownload(dir) {
  const file = path.join(dir, kDownloadName);
  let lastSize = -1;
  await poll(
    () => {
      const names = fs.readdirSync(dir);
      if (!names.includes(kDownloadName) || names.length !== 1) return false;
      const { size } = fs.statSync(file);
      const steady = size === lastSize;
      lastSize = size;
      return steady;
    },
    {
      timeout: 20_000,
      interval: 50,
      failure: () => `no whole ${kDownloadName} downloaded, only ${JSON.stringify(fs.readdirSync(dir))}`,
    },
  );
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  return bytes;
}

// ---------------------------------------------------------------------------
// The page, whatever drives it.

/** One page of the console, and what a test does with it. A driver's class
 * gives evaluate, the keys, clicks and taps, the viewport, screenshots,
 * downloads and errors; the rest is written once here. */
export class ConsolePage {
  /** Waits until fn(...args), run in the page, gives a true value. */
  waitFor(fn, args = [], { timeout = 10_000, interval = 20, failure } = {}) {
    return poll(() => this.evaluate(fn, ...args), {
      timeout,
      interval,
      failure: failure ?? (() => `${fn} was not true within ${timeout} ms`),
    });
  }

  /** Presses the keys of `steps`: a string is typed, {key} is pressed. */
  async keys(steps) {
    for (const step of steps) {
      if (typeof step === 'string') await this.type(step);
      else await this.press(step.key);
    }
  }

  state() {
    return this.evaluate(() => window.belvrand?.state ?? null);
  }

  async reload(timeout = 15_000) {
    await this.evaluate(() => {
      window.beforeReload = true;
      setTimeout(() => location.reload(), 0);
    });
    const deadline = Date.now() + timeout;
    for (;;) {
      try {
        const loaded = await this.evaluate(
          () => window.beforeReload === undefined && window.belvrand?.state === 'reading',
        );
        if (loaded) return;
      } catch {
        // between two documents
      }
      if (Date.now() > deadline) throw new Error('the page did not load again');
      await sleep(50);
    }
  }

  async waitState(state, timeout = 10_000) {
    await this.waitFor((s) => window.belvrand?.state === s, [state], {
      timeout,
      failure: async () => {
        const now = await this.state().catch(() => 'unknown');
        return `the console is ${now}, not ${state}, after ${timeout} ms (${await this.errors()})`;
      },
    });
  }

  /** The saved output's size so far, in bytes. */
  savedSize() {
    return this.evaluate(() => window.belvrand.outputSize);
  }

  /** Waits until the console reads again with exactly `size` bytes saved. */
  async waitSaved(size, timeout = 20_000) {
    await this.waitFor(
      (n) => window.belvrand.state === 'reading' && window.belvrand.outputSize === n,
      [size],
      {
        timeout,
        failure: async () => {
          const [state, now] = [await this.state(), await this.savedSize()];
          return `after ${timeout} ms the console is ${state} with ${now} bytes saved, not ${size}`;
        },
      },
    );
  }

  /** The saved output through window.belvrand.output(), as the save button
   * gives it. */
  async output() {
    const base64 = await this.evaluate(async () => {
      const bytes = new Uint8Array(await (await window.belvrand.output()).arrayBuffer());
      let text = '';
      for (let at = 0; at < bytes.length; at += 32768) {
        text += String.fromCharCode(...bytes.subarray(at, at + 32768));
      }
      return btoa(text);
    });
    return Buffer.from(base64, 'base64');
  }

  /** The terminal's screen: its rows' text, and the cursor. */
  screen() {
    return this.evaluate(() => {
      const buffer = window.terminal.buffer.active;
      const rows = [];
      for (let y = 0; y < window.terminal.rows; y += 1) {
        rows.push(buffer.getLine(buffer.baseY + y)?.translateToString(true) ?? '');
      }
      return { rows, x: buffer.cursorX, y: buffer.cursorY };
    });
  }

  /** Waits until the screen's row at the cursor, `offset` rows down from
   * it, reads `text`; returns the screen. */
  async waitRow(text, { offset = 0, timeout = 5000 } = {}) {
    await this.waitFor(
      (t, o) => {
        const buffer = window.terminal.buffer.active;
        const line = buffer.getLine(buffer.baseY + buffer.cursorY + o);
        return line?.translateToString(true) === t;
      },
      [text, offset],
      {
        timeout,
        failure: async () => {
          const { rows, y } = await this.screen();
          return `the row ${offset} below the cursor reads ${JSON.stringify(rows[y + offset])}, ` +
            `not ${JSON.stringify(text)}; the screen:\n${rows.join('\n')}`;
        },
      },
    );
    return this.screen();
  }

  /** Waits until some row of the screen holds `text`. */
  async waitScreen(text, timeout = 5000) {
    await this.waitFor(
      (t) => {
        const buffer = window.terminal.buffer.active;
        for (let y = 0; y < window.terminal.rows; y += 1) {
          if (buffer.getLine(buffer.baseY + y)?.translateToString(true).includes(t)) return true;
        }
        return false;
      },
      [text],
      {
        timeout,
        failure: async () => {
          const { rows } = await this.screen();
          return `no row reads ${JSON.stringify(text)}; the screen:\n${rows.join('\n')}`;
        },
      },
    );
  }

  status() {
    return this.evaluate(() => document.getElementById('status').textContent);
  }

  /** The ms from the navigation's start to the banner on screen: from the
   * script run before the page's own where there is one, else the first
   * time a look finds it. */
  async bannerTime(timeout = 10_000) {
    return this.waitFor(
      () => {
        if (typeof window.bannerAt === 'number') return window.bannerAt;
        const first = window.terminal?.buffer?.active.getLine(0)?.translateToString(true);
        return window.bannerAt === undefined && first?.startsWith('Console de commande') ? performance.now() : null;
      },
      [],
      { timeout, interval: 5, failure: () => `no banner within ${timeout} ms` },
    );
  }

  /** Before a Ctrl-C, installs the timing of it: the key's time as the
   * browser took it, and when "Animation interrompue" is first in the
   * terminal's buffer. interruptLatency() then gives the difference in ms. */
  armInterruptTiming() {
    return this.evaluate(() => {
      const probe = { keyAt: null, shownAt: null };
      window.interruptProbe = probe;
      document.addEventListener(
        'keydown',
        (event) => {
          if (probe.keyAt === null && event.ctrlKey && event.key === 'c') probe.keyAt = event.timeStamp;
        },
        true,
      );
      const watch = window.terminal.onWriteParsed(() => {
        if (probe.keyAt === null) return;
        const buffer = window.terminal.buffer.active;
        const last = buffer.baseY + buffer.cursorY;
        for (let y = Math.max(0, last - 40); y <= last; y += 1) {
          if (buffer.getLine(y)?.translateToString(true).includes('nimation interrompue')) {
            probe.shownAt = performance.now();
            watch.dispose();
            return;
          }
        }
      });
    });
  }

  /** The ms from the key to the message, or null if the message is not in
   * the terminal's buffer after `timeout` ms: the last frame may leave the
   * terminal inside an escape sequence or string that takes the message in. */
  async interruptLatency(timeout = 3000) {
    try {
      await this.waitFor(() => window.interruptProbe.shownAt !== null, [], { timeout });
    } catch {
      return null;
    }
    return this.evaluate(() => window.interruptProbe.shownAt - window.interruptProbe.keyAt);
  }

  throttle() {
    throw new Error(`${this.engine.name} cannot slow the page's CPU`);
  }

  heapSize() {
    throw new Error(`${this.engine.name} gives no exact heap size`);
  }

  tap() {
    throw new Error(`${this.engine.name} has no touch screen`);
  }
}

/** Before the page's own scripts: notes when the banner comes on screen,
 * in window.bannerAt. */
function watchBanner() {
  window.bannerAt = null;
  const watch = () => {
    // Until page.js sets it, window.terminal is the element of that id.
    const terminal = window.terminal;
    if (typeof terminal?.onWriteParsed !== 'function') {
      requestAnimationFrame(watch);
      return;
    }
    const look = () => {
      const first = terminal.buffer.active.getLine(0)?.translateToString(true);
      if (window.bannerAt === null && first?.startsWith('Console de commande')) {
        window.bannerAt = performance.now();
      }
    };
    terminal.onWriteParsed(look);
    look();
  };
  requestAnimationFrame(watch);
}

// ---------------------------------------------------------------------------
// Chromium and Firefox, through puppeteer-core.

/** A key as puppeteer names it, with its modifiers: "Control+a". */
function chord(name) {
  const parts = name.split('+');
  return { modifiers: parts.slice(0, -1), key: parts.at(-1) };
}

class PuppeteerPage extends ConsolePage {
  constructor(engine, context, page, downloads) {
    super();
    this.engine = engine;
    this.context = context;
    this.page = page;
    this.downloads = downloads;
    this.thrown = [];
    page.on('pageerror', (error) => this.thrown.push(error.message));
  }

  evaluate(fn, ...args) {
    return this.page.evaluate(fn, ...args);
  }

  type(text) {
    return this.page.keyboard.type(text);
  }

  async press(name) {
    const { modifiers, key } = chord(name);
    for (const modifier of modifiers) await this.page.keyboard.down(modifier);
    await this.page.keyboard.press(key);
    for (const modifier of modifiers.reverse()) await this.page.keyboard.up(modifier);
  }

  click(selector) {
    return this.page.click(selector);
  }

  async tap(selector, { whileDown = null, liftOver = null } = {}) {
    if (!this.mobile) return super.tap();
    if (whileDown === null && liftOver === null) return this.page.tap(selector);
    const middle = (what) => this.page.$eval(what, (element) => {
      const box = element.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    });
    const down = await middle(selector);
    await this.page.touchscreen.touchStart(down.x, down.y);
    if (whileDown !== null) await this.page.evaluate(whileDown);
    if (liftOver !== null) {
      const over = await middle(liftOver);
      await this.page.touchscreen.touchMove(over.x, over.y);
    }
    await this.page.touchscreen.touchEnd();
  }

  async saved() {
    await this.click('#save-output');
    return takeDownload(this.downloads);
  }

  async errors() {
    return this.thrown;
  }

  setViewport({ width, height }) {
    // An emulated phone keeps its touch screen and its scale.
    const phone = this.mobile ? { deviceScaleFactor: 3, isMobile: true, hasTouch: true } : {};
    return this.page.setViewport({ width, height, ...phone });
  }

  screenshot(file) {
    return this.page.screenshot({ path: file });
  }

  async throttle(rate) {
    if (!this.engine.can('throttle')) return super.throttle();
    return this.page.emulateCPUThrottling(rate);
  }

  /** The bytes the page holds once its garbage is collected: the JavaScript
   * heap, the DOM's objects and the array buffers' contents, where output
   * bytes live. Taken two animation frames on, when the terminal has drawn
   * and let go of what it drew from. V8 frees the contents of dead array
   * buffers on a thread of its own after a collection, so a figure read just
   * after one may still count megabytes of them, and more so on a busy
   * machine; and the page goes on making garbage meanwhile. So each figure
   * is read after two collections a tenth of a second apart, the first
   * letting the buffers dead since the last one go, the second taking the
   * garbage made meanwhile; the least of three such figures is what the page
   * keeps. Bytes that the page really holds are in all three. */
  async heapSize() {
    if (!this.engine.can('heap')) return super.heapSize();
    await this.page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }));
    this.cdp ??= await this.page.createCDPSession();
    let least = Infinity;
    const collect = () => this.page.evaluate(() => window.gc({ type: 'major', execution: 'sync' }));
    for (let i = 0; i < 3; i += 1) {
      await collect();
      await sleep(100);
      await collect();
      const usage = await this.cdp.send('Runtime.getHeapUsage');
      least = Math.min(least, usage.usedSize + (usage.embedderHeapUsedSize ?? 0) + (usage.backingStorageSize ?? 0));
    }
    return least;
  }

  async close() {
    await this.context.close();
    fs.rmSync(this.downloads, { recursive: true, force: true });
  }
}

class PuppeteerEngine {
  constructor(run, browser, capabilities) {
    Object.assign(this, run);
    this.browser = browser;
    this.capabilities = new Set(capabilities);
  }

  can(capability) {
    return this.capabilities.has(capability);
  }

  version() {
    return this.browser.version();
  }

  async open(url, {
    query, runQuery = true, viewport, mobile = false, timeBanner = false, preload, block, wait = 'reading',
    timeout = 15_000,
  } = {}) {
    if (mobile && !this.can('mobile')) throw new Error(`${this.name} has no mobile emulation`);
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'belvrand-downloads-'));
    const context = await this.browser.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
    });
    try {
      const page = await context.newPage();
      const me = new PuppeteerPage(this, context, page, downloads);
      me.mobile = mobile;
      const size = viewport ?? (mobile ? { width: 390, height: 844 } : kViewport);
      await page.setViewport(mobile ? { ...size, deviceScaleFactor: 3, isMobile: true, hasTouch: true } : size);
      if (timeBanner) await page.evaluateOnNewDocument(watchBanner);
      if (preload) await page.evaluateOnNewDocument(preload);
      if (block?.length) {
        await page.setRequestInterception(true);
        page.on('request', (request) => {
          const name = new URL(request.url()).pathname.split('/').at(-1);
          if (block.includes(name)) request.respond({ status: 404, body: '' });
          else request.continue();
        });
      }
      await page.goto(withQuery(url, runQuery ? this.query : '', query), { timeout });
      if (wait) await me.waitState(wait, timeout);
      return me;
    } catch (error) {
      await context.close().catch(() => {});
      fs.rmSync(downloads, { recursive: true, force: true });
      throw error;
    }
  }

  close() {
    return this.browser.close();
  }
}

/** Chromium as a page's user runs it, with the network closed and the
 * garbage collector and exact heap sizes open to the page. */
async function launchChromium(run) {
  const browser = await puppeteer.launch({
    browser: 'chrome',
    executablePath: program('BELVRAND_CHROMIUM', ['chromium', 'chromium-browser']),
    headless: true,
    timeout: 30_000,
    defaultViewport: kViewport,
    args: [
      // As root, as in a container, chromium runs only without its sandbox.
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-gpu',
      '--enable-precise-memory-info',
      '--js-flags=--expose-gc',
    ],
  });
  return new PuppeteerEngine(run, browser, ['mobile', 'heap', 'throttle', 'preload', 'intercept']);
}

/** Firefox ESR as Debian ships it, over WebDriver BiDi. */
async function launchFirefox(run) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    protocol: 'webDriverBiDi',
    executablePath: program('BELVRAND_FIREFOX', ['firefox-esr', 'firefox']),
    headless: true,
    timeout: 30_000,
    defaultViewport: kViewport,
  });
  return new PuppeteerEngine(run, browser, ['preload', 'intercept']);
}

// ---------------------------------------------------------------------------
// WebKit, through selenium-webdriver and WebKitWebDriver.

/** The keys that selenium names otherwise. */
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

function seleniumKey(name) {
  const key = kSeleniumKeys[name] ?? (name.length === 1 ? name : null);
  if (key === null) throw new Error(`no key ${name} for WebKit`);
  return key;
}

class SeleniumPage extends ConsolePage {
  constructor(engine, driver) {
    super();
    this.engine = engine;
    this.driver = driver;
  }

  evaluate(fn, ...args) {
    return this.driver.executeScript(fn, ...args);
  }

  /** The keys of `steps` in one chain of actions, one round trip. */
  async keys(steps) {
    let actions = this.driver.actions();
    for (const step of steps) {
      if (typeof step === 'string') {
        actions = actions.sendKeys(step);
      } else {
        const { modifiers, key } = chord(step.key);
        for (const modifier of modifiers) actions = actions.keyDown(seleniumKey(modifier));
        actions = actions.sendKeys(seleniumKey(key));
        for (const modifier of modifiers.reverse()) actions = actions.keyUp(seleniumKey(modifier));
      }
    }
    await actions.perform();
  }

  type(text) {
    return this.keys([text]);
  }

  press(name) {
    return this.keys([{ key: name }]);
  }

  async click(selector) {
    await this.driver.actions().move({ origin: await this.driver.findElement({ css: selector }) }).click().perform();
  }

  /** MiniBrowser keeps no download that the driver can name: the click is
   * real, the bytes are those it hands to the download. */
  async saved() {
    await this.click('#save-output');
    return this.output();
  }

  errors() {
    return this.evaluate(() => window.belvrandErrors ?? []);
  }

  /** Sizes the window so that the page's viewport is `width` × `height`.
   * The window's frame around the page is learnt as it goes: its toolbar
   * may take another height at another width. */
  async setViewport({ width, height }) {
    const frame = this.driver.manage().window();
    const inner = () => this.evaluate(() => [window.innerWidth, window.innerHeight]);
    this.frame ??= { width: 0, height: 0 };
    for (let attempt = 0; attempt < 5; attempt += 1) {
      await frame.setRect({ width: width + this.frame.width, height: height + this.frame.height });
      let last = null;
      const now = await poll(
        async () => {
          const size = await inner();
          const steady = last !== null && size[0] === last[0] && size[1] === last[1];
          last = size;
          return steady && size;
        },
        { timeout: 5000, interval: 50, failure: () => `the viewport did not settle at ${last}` },
      );
      if (now[0] === width && now[1] === height) return;
      this.frame.width += width - now[0];
      this.frame.height += height - now[1];
    }
    throw new Error(`the viewport is ${await inner()}, not ${width}x${height}`);
  }

  async screenshot(file) {
    fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }

  close() {
    return this.driver.quit();
  }
}

class SeleniumEngine {
  constructor(run, server, xvfb, minibrowser) {
    Object.assign(this, run);
    this.server = server;
    this.xvfb = xvfb;
    this.minibrowser = minibrowser;
  }

  can() {
    return false;
  }

  /** MiniBrowser's version, as its first session gives it. */
  async version() {
    if (!this.browserVersion) await (await this.open('about:blank', { wait: null })).close();
    return this.browserVersion;
  }

  async open(url, {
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
        window.belvrandErrors = [];
        window.addEventListener('error', (event) => window.belvrandErrors.push(event.message));
        window.addEventListener('unhandledrejection', (event) => window.belvrandErrors.push(String(event.reason)));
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
      process.kill(-this.xvfb.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    await Promise.race([this.exited, sleep(5000)]);
  }
}

/** WebKitWebDriver on a display of its own, which starts a MiniBrowser for
 * each page. */
async function launchWebKit(run) {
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
  engine.exited = new Promise((resolve) => xvfb.once('exit', resolve));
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
      { timeout: 30_000, interval: 100, failure: () => `${driverProgram} did not answer on port ${port}` },
    );
  } catch (error) {
    await engine.close();
    throw error;
  }
  return engine;
}

/** Launches the browser of `run` (see kRuns). */
export async function launchEngine(run = process.env.BELVRAND_RUN || 'chromium') {
  const described = kRuns[run];
  if (!described) throw new Error(`no run ${run}: one of ${Object.keys(kRuns).join(', ')}`);
  const launch = { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit }[described.engine];
  return launch({ run, name: described.engine, query: described.query, build: described.build });
}
