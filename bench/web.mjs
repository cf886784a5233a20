#!/usr/bin/env node
// Times the page in a browser: the rate at which it shows a matrix run against
// the rate of xterm.js itself for the same bytes written straight to it in
// the same page, the banner's time after loading, Ctrl-C's latency, and
// pastes: a thousand, twenty thousand and a hundred and fifty thousand
// lines, with how much longer the longest takes than twenty thousand (a
// paste's cost grows with its length: 7.5 times the lines should take about
// as many times as long), ten thousand short lines, and one line of a
// megabyte.
// Then a visitor's first visit on a slow phone and the visit after it: the
// page served compressed through a network of 150 ms and 1.6 Mbit/s (750
// kbit/s up), the page's CPU slowed four times, as Lighthouse's mobile
// preset has it; the first visit from nothing, the repeat visit from the
// service worker's cache, each with the banner's time and the bytes that
// the server sent.
//
// Usage: node bench/web.mjs <the page's folder> [--rounds N] [--frames N]
//        [--warm-up N] [--build jspi|asyncify] [--visits-only]
// --rounds (5) fresh pages are timed, and as many pairs of visits;
// --frames (40000, 10 MB) is the length of the timed run; --warm-up (twice
// --frames) that of the untimed run before it; --build opens the
// page with ?build=, which picks the console's build (else the run's own,
// or the browser's choice); --visits-only times the visits alone.
// BELVRAND_RUN names the browser and the page's build (chromium, the
// default, chromium-asyncify, firefox or webkit: tests/web/harness/index.mjs).
// The folder is served on 127.0.0.1 by python's http.server for the run,
// and for the visits by tests/web/harness/compressing_server.mjs, which
// sends the precompressed files where the folder has them and gzips the
// rest; only Chromium slows its network, so the visits are timed there
// alone. Each figure is printed for each round, then its median; timing
// never makes this script fail, only a page that does not work does.

import { launchEngine, serve, sleep } from '../tests/web/harness/index.mjs';
import { serveCompressed } from '../tests/web/harness/compressing_server.mjs';
import { kSavedBytes } from '../web/worker/saved_output.js';

/** @typedef {import('../tests/web/harness/console_page.mjs').ConsolePage} ConsolePage */

const args = process.argv.slice(2);
const option = (/** @type {string} */ name, /** @type {number} */ fallback) => {
  const at = args.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(args[at + 1]);
  args.splice(at, 2);
  if (!Number.isInteger(value) || value <= 0) throw new Error(`${name} wants a positive integer`);
  return value;
};
const build = (() => {
  const at = args.indexOf('--build');
  if (at < 0) return null;
  const value = args[at + 1];
  args.splice(at, 2);
  if (value !== 'jspi' && value !== 'asyncify') throw new Error('--build wants jspi or asyncify');
  return value;
})();
const visitsOnly = (() => {
  const at = args.indexOf('--visits-only');
  if (at >= 0) args.splice(at, 1);
  return at >= 0;
})();
const rounds = option('--rounds', 5);
// 10 MB of frames a round, after 20 MB untimed: well inside the 64 MiB the
// page keeps.
const frames = option('--frames', 40_000);
const warmUp = option('--warm-up', 2 * frames);
// Both runs' output must stay whole in the output that the page keeps.
if ((warmUp + frames) * 256 > kSavedBytes) {
  console.error(`--warm-up and --frames come to more than the ${kSavedBytes} bytes that the page keeps`);
  process.exit(2);
}
if (args.length !== 1) {
  console.error('usage: node bench/web.mjs <web dir> [--rounds N] [--frames N] [--warm-up N] [--build jspi|asyncify] [--visits-only]');
  process.exit(2);
}

const median = (/** @type {number[]} */ values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (/** @type {number} */ value, digits = 1) => value.toFixed(digits);

/** In the page: the run's time from Enter until the console reads again,
 * everything shown, then the same bytes written straight to the terminal
 * (window.terminal, xterm.js itself) as the page shows them, 64 KiB a write
 * and a few in flight. */
async function oneRound(/** @type {ConsolePage} */ console, /** @type {number} */ frameCount,
  /** @type {number} */ warmUpCount) {
  // The runs as long as asked for: a millisecond a frame, 256 KB a second,
  // at the least.
  return console.evaluateWithin(60_000 + frameCount + warmUpCount, async (count, warmUpFrames) => {
    const { belvrand, terminal } = window;
    // Once the console reads again, seen as the terminal shows the output,
    // as the straight writes' end is, or else within 4 ms.
    const waitReading = (/** @type {number} */ size) => new Promise((resolve) => {
      /** @type {ReturnType<typeof setTimeout>} */
      let timer;
      const look = () => {
        clearTimeout(timer);
        if (belvrand.state !== 'reading' || belvrand.outputSize < size) {
          timer = setTimeout(look, 4);
          return;
        }
        resolve(performance.now());
        stop();
      };
      const stop = belvrand.onShown(look);
      look();
    });
    // A run first, untimed, twice as long as the timed one unless asked
    // otherwise, so that both measures find the page's and the terminal's
    // code compiled and their caches warm: the straight writes come after
    // the timed run, and after a shorter warm-up the page's run was the one
    // that the browser ran with code not yet compiled in full (WebKit takes
    // some 20 MB of output to get there).
    belvrand.type(`setmatrix ${warmUpFrames} setpower 1 ;-)matrix\r`);
    await waitReading(warmUpFrames * 256);
    belvrand.type(`setmatrix ${count}\r`);
    await waitReading(0);
    const before = belvrand.outputSize;
    const runBytes = count * 256 + 1;
    const idleBefore = belvrand.terminalIdle;
    const start = performance.now();
    belvrand.type(';-)matrix\r');
    const pageTime = /** @type {number} */ (await waitReading(before + runBytes)) - start;
    const idle = belvrand.terminalIdle - idleBefore;

    const blob = await belvrand.output();
    const all = new Uint8Array(blob === null ? 0 : await blob.arrayBuffer());
    const bytes = all.subarray(before, before + runBytes);
    /** @type {Uint8Array[]} */
    const chunks = [];
    for (let at = 0; at < bytes.length; at += 65536) {
      const part = bytes.subarray(at, at + 65536);
      let lineEnds = 0;
      for (const byte of part) if (byte === 10) lineEnds += 1;
      const shown = new Uint8Array(part.length + lineEnds);
      let to = 0;
      for (const byte of part) {
        if (byte === 10) shown[to++] = 13;
        shown[to++] = byte;
      }
      chunks.push(shown);
    }
    const straightStart = performance.now();
    await new Promise((done) => {
      let next = 0;
      let inFlight = 0;
      const pump = () => {
        while (inFlight < 8 && next < chunks.length) {
          inFlight += 1;
          terminal.write(chunks[next++], () => {
            inFlight -= 1;
            if (next === chunks.length && inFlight === 0) done(undefined);
            else pump();
          });
        }
      };
      pump();
    });
    const straightTime = performance.now() - straightStart;
    return { pageTime, straightTime, idle, bytes: runBytes };
  }, frameCount, warmUpCount);
}

/** Ctrl-C pressed during a long run: ms from the key to the message. */
async function interruptLatency(/** @type {ConsolePage} */ console) {
  await console.keys(['setmatrix 2147483647 setpower 1 ;-)matrix', { key: 'Enter' }]);
  await sleep(300);
  await console.armInterruptTiming();
  await console.keys([{ key: 'Control+c' }]);
  await console.waitState('reading');
  return console.interruptLatency();
}

/** The pastes timed, each in a console of its own: a name and the text. */
const kPastes = [
  ['1000 mixed lines', mixedLines(1000)],
  ['20000 mixed lines', mixedLines(20_000)],
  ['150000 mixed lines', mixedLines(150_000)],
  ['10000 lines of >>abc', '>>abc\n'.repeat(10_000)],
  ['one line of 1 MB', `${'bonjour '.repeat(131_072)}\n`],
];

/** `count` lines of transcriptions, settings and unknown words. */
function mixedLines(/** @type {number} */ count) {
  const kinds = [(/** @type {number} */ n) => `>>w${n}`, (/** @type {number} */ n) => `setmatrix ${n}`,
    () => 'bonjour', (/** @type {number} */ n) => `setpower ${n}`];
  return Array.from({ length: count }, (_, i) => `${kinds[i % kinds.length](i)}\n`).join('');
}

/** `text` pasted into the console: ms until every line is answered, drawn,
 * and the console reads again. */
function pasteTime(/** @type {ConsolePage} */ console, /** @type {string} */ text) {
  // A minute for 20 KB, at the least: far more than any engine takes.
  return console.evaluateWithin(60_000 + text.length * 3, async (pasted) => {
    const { belvrand } = window;
    const start = performance.now();
    belvrand.paste(pasted);
    return new Promise((resolve) => {
      const look = () => {
        if (belvrand.state === 'reading') resolve(performance.now() - start);
        else setTimeout(look, 1);
      };
      look();
    });
  }, text);
}

/** Lighthouse's slow 4G, in bytes a second: 150 ms, 1.6 Mbit/s down and
 * 750 kbit/s up. */
const kSlowNetwork = { latency: 150, download: 1.6e6 / 8, upload: 750e3 / 8 };
/** Lighthouse's phone: a CPU four times slower than this machine's. */
const kSlowCpu = 4;

/** A first visit and the repeat visit, timed in a browsing context of its
 * own: the banner's time of each, and the bytes the server had sent when the
 * banner came on screen and in all, once the service worker has kept the
 * page (its own fetches included: the precache, the check for a new
 * version). */
async function visits(/** @type {import('../tests/web/harness/engine.mjs').Engine} */ engine,
  /** @type {Awaited<ReturnType<typeof serveCompressed>>} */ host) {
  const startBytes = host.sent();
  const console = await engine.open(host.url, {
    timeBanner: true, wait: null, network: kSlowNetwork, cpu: kSlowCpu, mobile: engine.can('mobile'),
    ...(build !== null && { query: `build=${build}`, runQuery: false }),
  });
  try {
    const first = await console.bannerTime();
    const firstBanner = host.sentBy(await console.evaluate(() => performance.timeOrigin) + first) - startBytes;
    await console.waitState('reading');
    // The page kept: the service worker active, with every file in its cache.
    await console.waitFor(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      if (registration?.active?.state !== 'activated') return false;
      const names = await caches.keys();
      return names.some((name) => name.startsWith('belvrand http'));
    }, [], { timeout: 60_000, what: 'the service worker active, with its cache' });
    await sleep(1000);
    const firstAll = host.sent() - startBytes;
    const repeatStart = host.sent();
    await console.evaluate(() => {
      setTimeout(() => location.reload(), 0);
    });
    await sleep(50);
    const repeat = await console.bannerTime();
    const repeatBanner = Math.max(0, host.sentBy(await console.evaluate(() => performance.timeOrigin) + repeat) - repeatStart);
    await console.waitState('reading');
    const controlled = await console.evaluate(() => navigator.serviceWorker.controller !== null);
    if (!controlled) throw new Error('the repeat visit is not the service worker\'s');
    await sleep(1000);
    const repeatAll = host.sent() - repeatStart;
    const errors = await console.errors();
    if (errors.length > 0) throw new Error(`errors in the page: ${errors}`);
    return { first, firstBanner, firstAll, repeat, repeatBanner, repeatAll };
  } finally {
    await console.close();
  }
}

const server = await serve(args[0]);
let engine;
try {
  engine = await launchEngine();
  if (visitsOnly) process.stdout.write(`belvrand page in ${await engine.version()} (${engine.run})\n`);
  const ratios = [];
  /** @type {number[]} the share of the page's run, in %, that the terminal
   * had nothing to parse */
  const idles = [];
  const banners = [];
  const latencies = [];
  /** @type {Record<string, number[]>} */
  const pastes = Object.fromEntries(kPastes.map(([name]) => [name, []]));
  let unseen = 0;  // messages that the last frame's escape sequence took in
  if (!visitsOnly) {
    process.stdout.write(
      `belvrand page in ${await engine.version()} (${engine.run}): ${frames} frames a round, after ${warmUp} untimed\n`,
    );
  }
  for (let round = 0; round < rounds && !visitsOnly; round += 1) {
    // A fresh page each round: the same start, and the saved output far
    // from its cut.
    const console = await engine.open(server.url, {
      timeBanner: true, wait: null, ...(build !== null && { query: `build=${build}`, runQuery: false }),
    });
    try {
      banners.push(await console.bannerTime());
      await console.waitState('reading');
      if (round === 0) {
        process.stdout.write(`the page runs the ${await console.evaluate(() => window.belvrand.build)} build\n`);
      }
      const { pageTime, straightTime, idle, bytes } = await oneRound(console, frames, warmUp);
      const ratio = straightTime / pageTime;
      ratios.push(ratio);
      idles.push(100 * idle / pageTime);
      process.stdout.write(
        `round ${round + 1}: page ${fixed(bytes / 1000 / pageTime)} MB/s, ` +
          `xterm.js straight ${fixed(bytes / 1000 / straightTime)} MB/s, ratio ${fixed(ratio, 3)}; ` +
          `the terminal idle ${fixed(100 * idle / pageTime, 0)}% of the page's run\n`,
      );
      const latency = await interruptLatency(console);
      if (latency !== null) latencies.push(latency);
      else unseen += 1;
      const timed = [];
      for (const [name, text] of kPastes) {
        // A fresh console for each.
        await console.restart();
        const ms = await pasteTime(console, text);
        pastes[name].push(ms);
        timed.push(`${name} ${fixed(ms, 0)} ms`);
      }
      process.stdout.write(`round ${round + 1}: pasted ${timed.join(', ')}\n`);
      const errors = await console.errors();
      if (errors.length > 0) throw new Error(`errors in the page: ${errors}`);
    } finally {
      await console.close();
    }
  }
  /** @type {Awaited<ReturnType<typeof visits>>[]} */
  const visited = [];
  if (engine.can('throttle')) {
    const host = await serveCompressed(args[0]);
    try {
      for (let round = 0; round < rounds; round += 1) {
        const v = await visits(engine, host);
        visited.push(v);
        process.stdout.write(
          `visits ${round + 1}: first ${fixed(v.first, 0)} ms, ${v.firstBanner} bytes by the banner, ` +
            `${v.firstAll} in all; repeat ${fixed(v.repeat, 0)} ms, ${v.repeatBanner} bytes by the banner, ` +
            `${v.repeatAll} in all\n`,
        );
      }
    } finally {
      await host.stop();
    }
  }
  if (!engine.can('preload')) process.stdout.write('the banner\'s times are upper bounds, seen by polling\n');
  if (!visitsOnly) {
    process.stdout.write(
      `ratio in ${engine.name} (${engine.run}), page rate / straight rate: median ${fixed(median(ratios), 3)} ` +
        `(${ratios.map((r) => fixed(r, 3)).join(', ')}); the terminal idle median ${fixed(median(idles), 0)}% ` +
        'of the page\'s run\n',
    );
    process.stdout.write(`banner on screen after loading: median ${fixed(median(banners), 0)} ms (${banners.map((b) => fixed(b, 0)).join(', ')})\n`);
    process.stdout.write(
      `Ctrl-C to "Animation interrompue" on screen: median ${latencies.length ? fixed(median(latencies)) : '-'} ms ` +
        `(${latencies.map((l) => fixed(l)).join(', ')})${unseen ? `, ${unseen} not on screen` : ''}\n`,
    );
    for (const [name, times] of Object.entries(pastes)) {
      process.stdout.write(`pasted ${name}, answered and drawn: median ${fixed(median(times), 0)} ms\n`);
    }
    const longest = median(pastes['150000 mixed lines']) / median(pastes['20000 mixed lines']);
    process.stdout.write(`150000 lines against 20000 (7.5 times the lines): ${fixed(longest)} times as long\n`);
  }
  if (visited.length === 0) {
    process.stdout.write(`the visits need a slowed network, which ${engine.name} does not give: not timed\n`);
  } else {
    const of = (/** @type {keyof (typeof visited)[0]} */ key) => median(visited.map((v) => v[key]));
    const list = (/** @type {keyof (typeof visited)[0]} */ key) => visited.map((v) => fixed(v[key], 0)).join(', ');
    process.stdout.write(
      `first visit, 150 ms, 1.6 Mbit/s, CPU 4x, served compressed: banner median ${fixed(of('first'), 0)} ms ` +
        `(${list('first')}); sent median ${of('firstBanner')} bytes by the banner, ${of('firstAll')} with the ` +
        'service worker\'s precache\n',
    );
    process.stdout.write(
      `repeat visit, from the service worker's cache: banner median ${fixed(of('repeat'), 0)} ms ` +
        `(${list('repeat')}); sent median ${of('repeatBanner')} bytes by the banner, ${of('repeatAll')} in all\n`,
    );
  }
} finally {
  await engine?.close();
  await server.stop();
}
