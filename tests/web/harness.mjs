// What the browser tests and the page's benchmark share: a plain static
// server for the page's folder, Debian's chromium driven by playwright, the
// native console for the bytes expected, and a few ways to look at the page.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';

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

/** Serves `dir` with python's http.server, which sends no header of its
 * own choosing beyond the content's type and length. Returns {url, stop},
 * the page's address ending in BELVRAND_WEB_QUERY (such as ?build=asyncify). */
export async function serve(dir) {
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    throw new Error(`${dir} holds no index.html`);
  }
  const port = await freePort();
  const server = spawn(
    'python3',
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

/** Chromium as a page's user runs it, with the network closed and the
 * garbage collector and exact heap sizes open to the page. */
export async function launchBrowser() {
  const executablePath = process.env.BELVRAND_CHROMIUM || onPath('chromium');
  if (!executablePath) throw new Error('no chromium: set BELVRAND_CHROMIUM');
  return chromium.launch({
    executablePath,
    timeout: 30_000,
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-gpu',
      '--enable-precise-memory-info',
      '--js-flags=--expose-gc',
    ],
  });
}

/** What the native console writes on standard output for `input`. */
export function native(input) {
  const program = process.env.BELVRAND_NATIVE;
  if (!program) throw new Error('BELVRAND_NATIVE names no program');
  const result = spawnSync(program, [], {
    input,
    maxBuffer: 1 << 30,
    timeout: 30_000,
  });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`${program} exited with ${result.status}: ${result.stderr}`);
  }
  return result.stdout;
}

/** The lines as the console reads them once typed: each with its "\n". */
export function typed(...lines) {
  return lines.map((line) => `${line}\n`).join('');
}

/** One page of the console, and what a test does with it. */
export class ConsolePage {
  constructor(page) {
    this.page = page;
  }

  /** Opens the page at `url` in `context` and waits for the console to
   * read its first line. */
  static async open(context, url, { timeout = 15_000 } = {}) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const me = new ConsolePage(page);
    me.errors = errors;
    me.response = await page.goto(url, { timeout });
    await me.waitState('reading', timeout);
    return me;
  }

  state() {
    return this.page.evaluate(() => window.belvrand?.state);
  }

  async waitState(state, timeout = 10_000) {
    try {
      await this.page.waitForFunction((s) => window.belvrand?.state === s, state, { timeout });
    } catch (error) {
      const now = await this.state().catch(() => 'unknown');
      throw new Error(`the console is ${now}, not ${state}, after ${timeout} ms (${this.errors})`);
    }
  }

  /** The saved output's size so far, in bytes. */
  savedSize() {
    return this.page.evaluate(() => window.belvrand.outputSize);
  }

  /** Waits until the console reads again with exactly `size` bytes saved. */
  async waitSaved(size, timeout = 20_000) {
    try {
      await this.page.waitForFunction(
        (n) => window.belvrand.state === 'reading' && window.belvrand.outputSize === n,
        size,
        { timeout, polling: 20 },
      );
    } catch {
      const [state, now] = [await this.state(), await this.savedSize()];
      throw new Error(`after ${timeout} ms the console is ${state} with ${now} bytes saved, not ${size}`);
    }
  }

  /** The bytes the save button downloads. */
  async saved() {
    const [download] = await Promise.all([
      this.page.waitForEvent('download', { timeout: 10_000 }),
      this.page.click('#save-output', { timeout: 10_000 }),
    ]);
    if (download.suggestedFilename() !== 'belvrand-output.bin') {
      throw new Error(`the download is named ${download.suggestedFilename()}`);
    }
    const file = await download.path();
    const bytes = fs.readFileSync(file);
    await download.delete();
    return bytes;
  }

  /** Presses the keys of `steps`: a string is typed, {key} is pressed. */
  async keys(steps) {
    for (const step of steps) {
      if (typeof step === 'string') await this.page.keyboard.type(step);
      else await this.page.keyboard.press(step.key);
    }
  }

  /** The terminal's screen: its rows' text, and the cursor. */
  screen() {
    return this.page.evaluate(() => {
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
    try {
      await this.page.waitForFunction(
        ([t, o]) => {
          const buffer = window.terminal.buffer.active;
          const line = buffer.getLine(buffer.baseY + buffer.cursorY + o);
          return line?.translateToString(true) === t;
        },
        [text, offset],
        { timeout },
      );
    } catch {
      const { rows, y } = await this.screen();
      throw new Error(
        `the row ${offset} below the cursor reads ${JSON.stringify(rows[y + offset])}, ` +
          `not ${JSON.stringify(text)}; the screen:\n${rows.join('\n')}`,
      );
    }
    return this.screen();
  }

  /** Waits until some row of the screen holds `text`. */
  async waitScreen(text, timeout = 5000) {
    try {
      await this.page.waitForFunction(
        (t) => {
          const buffer = window.terminal.buffer.active;
          for (let y = 0; y < window.terminal.rows; y += 1) {
            if (buffer.getLine(buffer.baseY + y)?.translateToString(true).includes(t)) return true;
          }
          return false;
        },
        text,
        { timeout },
      );
    } catch {
      const { rows } = await this.screen();
      throw new Error(`no row reads ${JSON.stringify(text)}; the screen:\n${rows.join('\n')}`);
    }
  }

  status() {
    return this.page.textContent('#status');
  }

  /** Before a Ctrl-C, installs the timing of it: the key's time as the
   * browser took it, and when "Animation interrompue" is first in the
   * terminal's buffer. latency() then gives the difference in ms. */
  armInterruptTiming() {
    return this.page.evaluate(() => {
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
      await this.page.waitForFunction(() => window.interruptProbe.shownAt !== null, null, { timeout });
    } catch {
      return null;
    }
    return this.page.evaluate(() => window.interruptProbe.shownAt - window.interruptProbe.keyAt);
  }
}

/** Before the page is opened: times the banner's coming on screen, from
 * the start of the navigation. bannerTime() then gives it in ms. */
export function timeBanner(page) {
  return page.addInitScript(() => {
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
  });
}

export async function bannerTime(page, timeout = 10_000) {
  await page.waitForFunction(() => window.bannerAt !== null, null, { timeout });
  return page.evaluate(() => window.bannerAt);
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
