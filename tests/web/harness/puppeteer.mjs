// Chromium over the DevTools protocol and Firefox ESR over WebDriver BiDi,
// both driven by puppeteer-core.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { ConsolePage, watchBanner, watchViolations } from './console_page.mjs';
import { kViewport, program, withQuery } from './engine.mjs';
import { kOutputFileName } from '../../../web/page/session.js';
import { poll, sleep } from './poll.mjs';
import { alive, family, kCallMilliseconds, ProcessWatch } from './processes.mjs';

/** @typedef {import('./engine.mjs').Run} Run */
/** @typedef {import('./engine.mjs').OpenOptions} OpenOptions */
/** @typedef {import('puppeteer-core').KeyInput} KeyInput */

/** The name of the save button's download. */
const kDownloadName = kOutputFileName;

/** A key as puppeteer names it, with its modifiers: "Control+a". */
function chord(/** @type {string} */ name) {
  const parts = /** @type {KeyInput[]} */ (name.split('+'));
  return { modifiers: parts.slice(0, -1), key: /** @type {KeyInput} */ (parts.at(-1)) };
}

/** The sum of the sizes of a V8 heap snapshot's nodes: every object that it
 * found reachable, each counted once by its own size. */
function reachableBytes(/** @type {{snapshot: {meta: {node_fields: string[]}}, nodes: number[]}} */ snapshot) {
  const fields = snapshot.snapshot.meta.node_fields;
  const stride = fields.length;
  const selfSize = fields.indexOf('self_size');
  if (selfSize < 0) throw new Error('a heap snapshot without self_size');
  let total = 0;
  for (let at = selfSize; at < snapshot.nodes.length; at += stride) total += snapshot.nodes[at];
  return total;
}

/** Reads a finished download of the save button from `dir`, then removes it
 * so that the next one takes the same name. A browser writes it under
 * another name (.crdownload, .part) until it is whole. */
async function takeDownload(/** @type {string} */ dir) {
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
      what: `a whole ${kDownloadName} downloaded`,
      seen: () => `the downloads hold ${JSON.stringify(fs.readdirSync(dir))}`,
    },
  );
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  return bytes;
}

class PuppeteerPage extends ConsolePage {
  /**
   * @param {PuppeteerEngine} engine
   * @param {import('puppeteer-core').BrowserContext} context
   * @param {import('puppeteer-core').Page} page
   * @param {string} downloads the folder of the save button's downloads
   * @param {boolean} mobile
   */
  constructor(engine, context, page, downloads, mobile) {
    super();
    this.engine = engine;
    this.context = context;
    this.page = page;
    this.downloads = downloads;
    this.mobile = mobile;
    /** @type {string[]} */
    this.thrown = [];
    page.on('pageerror', (error) => this.thrown.push(error instanceof Error ? error.message : String(error)));
    /** @type {import('puppeteer-core').CDPSession | null} */
    this.cdp = null;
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
    return this.engine.watch.guard(/** @type {Promise<Awaited<R>>} */ (this.page.evaluate(
      /** @type {(...args: unknown[]) => unknown} */ (fn), ...args)), 'a script run in the page', limit);
  }

  type(/** @type {string} */ text) {
    return this.engine.watch.guard(this.page.keyboard.type(text), `typing ${JSON.stringify(text.slice(0, 40))}`);
  }

  async press(/** @type {string} */ name) {
    const { modifiers, key } = chord(name);
    const { keyboard } = this.page;
    const { watch } = this.engine;
    const what = `the key ${name}`;
    for (const modifier of modifiers) await watch.guard(keyboard.down(modifier), what);
    await watch.guard(keyboard.press(key), what);
    for (const modifier of modifiers.reverse()) await watch.guard(keyboard.up(modifier), what);
  }

  click(/** @type {string} */ selector) {
    return this.engine.watch.guard(this.page.click(selector), `a click on ${selector}`);
  }

  doubleClick(/** @type {string} */ selector) {
    return this.engine.watch.guard(this.page.click(selector, { count: 2 }), `a double click on ${selector}`);
  }

  /** A tap on `selector`; with `whileDown` or `liftOver`, the finger is put
   * down there, `whileDown` runs in the page while it is down, and it slides
   * to the middle of `liftOver` before it lifts. */
  async tap(/** @type {string} */ selector, { whileDown = undefined, liftOver = undefined } =
  /** @type {{whileDown?: () => void, liftOver?: string}} */ ({})) {
    if (!this.mobile) return super.tap(selector);
    const { watch } = this.engine;
    const what = `a tap on ${selector}`;
    if (whileDown === undefined && liftOver === undefined) return watch.guard(this.page.tap(selector), what);
    const middle = (/** @type {string} */ where) => watch.guard(this.page.$eval(where, (element) => {
      const box = element.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }), what);
    const down = await middle(selector);
    await watch.guard(this.page.touchscreen.touchStart(down.x, down.y), what);
    if (whileDown !== undefined) await watch.guard(this.page.evaluate(whileDown), what);
    if (liftOver !== undefined) {
      const over = await middle(liftOver);
      await watch.guard(this.page.touchscreen.touchMove(over.x, over.y), what);
    }
    await watch.guard(this.page.touchscreen.touchEnd(), what);
  }

  /** The bytes of a real click on the save button, as downloaded. */
  async saved() {
    await this.click('#save-output');
    return takeDownload(this.downloads);
  }

  async errors() {
    return this.thrown;
  }

  /** The clipboard's text, read in the page with the permission to. */
  async clipboardText() {
    if (!this.engine.can('clipboard')) return super.clipboardText();
    const { watch } = this.engine;
    await watch.guard(this.context.overridePermissions(new URL(this.page.url()).origin, ['clipboard-read']),
      'the permission to read the clipboard');
    await watch.guard(this.page.bringToFront(), 'the page brought to the front');
    return watch.guard(this.page.evaluate(() => navigator.clipboard.readText()), 'the clipboard read');
  }

  setViewport(/** @type {{width: number, height: number}} */ { width, height }) {
    // An emulated phone keeps its touch screen and its scale.
    const phone = this.mobile ? { deviceScaleFactor: 3, isMobile: true, hasTouch: true } : {};
    return this.engine.watch.guard(this.page.setViewport({ width, height, ...phone }), `the viewport sized to ${width}x${height}`);
  }

  async screenshot(/** @type {string} */ file) {
    await this.engine.watch.guard(this.page.screenshot({ path: /** @type {`${string}.png`} */ (file) }), 'a screenshot');
  }

  throttle(/** @type {number} */ rate) {
    if (!this.engine.can('throttle')) return super.throttle(rate);
    return this.engine.watch.guard(this.page.emulateCPUThrottling(rate), 'the CPU throttled');
  }

  /** The bytes the page holds: the sum of every object that a heap snapshot
   * finds reachable, the JavaScript heap's, the DOM's and the array buffers'
   * contents, where output bytes live. The snapshot collects the garbage and
   * counts what is left in one pause of the page, so what the page makes
   * meanwhile counts for nothing. A figure of the heap's usage read after a
   * collection would also count the young objects made between the two calls:
   * megabytes on a page that takes output at tens of megabytes a second, and
   * more on a busy machine, where the reading comes later. Taken two
   * animation frames on, when the terminal has drawn and let go of what it
   * drew from. */
  async heapSize() {
    if (!this.engine.can('heap')) return super.heapSize();
    const { watch } = this.engine;
    await watch.guard(this.page.evaluate(() => new Promise((resolve) => {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    })), 'two animation frames');
    this.cdp ??= await watch.guard(this.page.createCDPSession(), 'a CDP session');
    const cdp = this.cdp;
    /** @type {string[]} */
    const chunks = [];
    const onChunk = (/** @type {{chunk: string}} */ { chunk }) => { chunks.push(chunk); };
    cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
    try {
      await watch.guard(cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false }), 'a heap snapshot');
    } finally {
      cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
    }
    return reachableBytes(JSON.parse(chunks.join('')));
  }

  async close() {
    this.engine.pages.delete(this);
    try {
      await this.engine.watch.guard(this.context.close(), 'the browser context\'s end');
    } finally {
      fs.rmSync(this.downloads, { recursive: true, force: true });
    }
  }
}

class PuppeteerEngine {
  /**
   * @param {Run} run
   * @param {import('puppeteer-core').Browser} browser
   * @param {string[]} capabilities
   * @param {string[]} [temporary] the browser's own temporary folder
   */
  constructor(run, browser, capabilities, temporary = []) {
    this.run = run.run;
    this.name = run.name;
    this.query = run.query;
    this.build = run.build;
    this.browser = browser;
    this.capabilities = new Set(capabilities);
    this.watch = new ProcessWatch();
    this.watch.watch(browser.process()?.pid, run.name);
    /** @type {Set<PuppeteerPage>} the pages open */
    this.pages = new Set();
    // Read while the browser runs: once it dies, puppeteer removes its
    // profile, and the link that names this folder with it.
    this.singletons = this.profiles().flatMap(singletonFolder);
    /** The browser's own temporary folder, where it is given one. */
    this.temporary = temporary;
  }

  /** The folders that the engine's programs keep their files in: the
   * browser's profile, Chromium's folder of its singleton socket, Firefox's
   * temporary folder, and the pages' downloads. */
  folders() {
    const profiles = this.profiles();
    return [...new Set([...this.pages].map((page) => page.downloads)
      .concat(profiles, profiles.flatMap(singletonFolder), this.singletons, this.temporary))];
  }

  /** The profile folder that puppeteer made for the browser: Chromium's
   * after --user-data-dir=, Firefox's after --profile. */
  profiles() {
    const args = this.browser.process()?.spawnargs ?? [];
    const chromium = args.find((arg) => arg.startsWith('--user-data-dir='));
    const at = args.indexOf('--profile');
    const found = chromium !== undefined ? chromium.slice('--user-data-dir='.length) : at >= 0 ? args[at + 1] : undefined;
    return found !== undefined && path.basename(found).startsWith('puppeteer_dev_') ? [found] : [];
  }

  /** Every process of this engine's now: the browser and its helpers. */
  processes() {
    const pid = this.browser.process()?.pid;
    return pid === undefined ? [] : family(pid);
  }

  /** The browser, by pid. */
  browsers() {
    const pid = this.browser.process()?.pid;
    return pid === undefined ? [] : [pid];
  }

  can(/** @type {string} */ capability) {
    return this.capabilities.has(capability);
  }

  version() {
    return this.watch.guard(this.browser.version(), 'the browser\'s version');
  }

  /** A page in a browsing context of its own (no storage shared). */
  async open(/** @type {string} */ url, /** @type {OpenOptions} */ {
    query, runQuery = true, viewport, mobile = false, timeBanner = false, preload, network, cpu,
    wait = 'reading', timeout = 15_000,
  } = {}) {
    if (mobile && !this.can('mobile')) throw new Error(`${this.name} has no mobile emulation`);
    if ((network || cpu) && !this.can('throttle')) throw new Error(`${this.name} slows neither network nor CPU`);
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'belvrand-downloads-'));
    const context = await this.watch.guard(this.browser.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
    }), 'a new browser context');
    try {
      const page = await this.watch.guard(context.newPage(), 'a new page');
      const me = new PuppeteerPage(this, context, page, downloads, mobile);
      this.pages.add(me);
      const size = viewport ?? (mobile ? { width: 390, height: 844 } : kViewport);
      await this.watch.guard(page.setViewport(mobile ? { ...size, deviceScaleFactor: 3, isMobile: true, hasTouch: true } : size),
        'the page\'s viewport');
      if (timeBanner) await this.watch.guard(page.evaluateOnNewDocument(watchBanner), 'a script before the page\'s');
      if (preload) await this.watch.guard(page.evaluateOnNewDocument(preload), 'a script before the page\'s');
      await this.watch.guard(page.evaluateOnNewDocument(watchViolations), 'a script before the page\'s');
      if (network) await this.watch.guard(page.emulateNetworkConditions(network), 'the network slowed');
      if (cpu) await this.watch.guard(page.emulateCPUThrottling(cpu), 'the CPU throttled');
      await this.watch.guard(page.goto(withQuery(url, runQuery ? this.query : '', query), { timeout }), `loading ${url}`,
        Math.max(kCallMilliseconds, timeout + 5000));
      if (wait) await me.waitState(wait, timeout);
      return me;
    } catch (error) {
      for (const page of this.pages) if (page.context === context) this.pages.delete(page);
      await this.watch.guard(context.close(), 'the browser context\'s end').catch(() => {});
      fs.rmSync(downloads, { recursive: true, force: true });
      throw error;
    }
  }

  /** Chromium's verdict on installing the page at `url` as an app, once
   * its console reads: the ids of Page.getInstallabilityErrors, none when
   * it can be. In the browser's own profile, the storage that the tests'
   * pages do not share: a context of its own is off the record, where no
   * app installs. */
  async installabilityErrors(/** @type {string} */ url) {
    if (!this.can('install')) throw new Error(`${this.name} gives no verdict on installing a page`);
    const page = await this.watch.guard(this.browser.defaultBrowserContext().newPage(), 'a new page');
    try {
      await this.watch.guard(page.goto(url), `loading ${url}`);
      await poll(() => this.watch.guard(page.evaluate(() => window.belvrand?.state === 'reading'), 'a look at the console'), {
        timeout: 15_000,
        what: 'the console reading, in the browser\'s own profile',
      });
      // The page links its manifest once the banner shows, which may come
      // after the console reads; asked before, Chromium finds none.
      await poll(() => this.watch.guard(page.evaluate(() => document.querySelector('link[rel="manifest"]') !== null),
        'a look at the page\'s head'), { timeout: 15_000, what: 'the manifest linked, in the browser\'s own profile' });
      const cdp = await this.watch.guard(page.createCDPSession(), 'a CDP session');
      const { installabilityErrors } = await this.watch.guard(cdp.send('Page.getInstallabilityErrors'),
        'Page.getInstallabilityErrors');
      return installabilityErrors.map(({ errorId }) => errorId);
    } finally {
      await this.watch.guard(page.close(), 'the page\'s end').catch(() => {});
    }
  }

  /** Ends the browser and waits until it and its helpers are gone. */
  async close() {
    this.watch.end();
    const left = this.processes();
    const folders = this.folders();
    await this.browser.close().catch(() => {});
    const gone = () => !left.some((pid) => alive(pid));
    for (let waited = 0; waited < 5000 && !gone(); waited += 50) await sleep(50);
    // The helpers of a browser that was killed end once they see it gone,
    // which on a busy machine may take longer: what is left is ended.
    if (!gone()) {
      for (const pid of left) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      for (let waited = 0; waited < 3000 && !gone(); waited += 50) await sleep(50);
    }
    // A browser that died leaves its profile, and its pages their downloads.
    for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
    this.pages.clear();
  }
}

/** The folder of the socket by which Chromium finds a browser already
 * running on `profile`, which the profile links to; a browser that dies
 * leaves it behind. */
function singletonFolder(/** @type {string} */ profile) {
  try {
    const folder = path.dirname(fs.readlinkSync(path.join(profile, 'SingletonSocket')));
    return path.basename(folder).startsWith('org.chromium.Chromium.') ? [folder] : [];
  } catch {
    return [];
  }
}

/** Chromium as a page's user runs it, with the network closed and the
 * garbage collector and exact heap sizes open to the page. */
export async function launchChromium(/** @type {Run} */ run) {
  const browser = await puppeteer.launch({
    browser: 'chrome',
    executablePath: program('BELVRAND_CHROMIUM'),
    headless: true,
    timeout: 30_000,
    defaultViewport: kViewport,
    args: [
      // As root, as in a container, chromium runs only without its sandbox.
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-gpu',
      '--enable-precise-memory-info',
      '--js-flags=--expose-gc',
    ],
  });
  return new PuppeteerEngine(run, browser, ['mobile', 'heap', 'throttle', 'preload', 'install', 'clipboard']);
}

/** Firefox ESR as Debian ships it, over WebDriver BiDi. It writes files of
 * its own in TMPDIR as it starts (remote-settings-startup-bundle-), which a
 * Firefox killed meanwhile leaves there: it is given a temporary folder of
 * its own, which goes with it. */
export async function launchFirefox(/** @type {Run} */ run) {
  const temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'belvrand-firefox-'));
  try {
    const browser = await puppeteer.launch({
      browser: 'firefox',
      protocol: 'webDriverBiDi',
      executablePath: program('BELVRAND_FIREFOX'),
      env: { ...process.env, TMPDIR: temporary },
      headless: true,
      timeout: 30_000,
      defaultViewport: kViewport,
    });
    return new PuppeteerEngine(run, browser, ['preload'], [temporary]);
  } catch (error) {
    fs.rmSync(temporary, { recursive: true, force: true });
    throw error;
  }
}
