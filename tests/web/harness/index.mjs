// What the page's tests and benchmark share: a plain static server for the
// page's folder (server.mjs), the native console for the bytes expected
// (native.mjs), the one way to wait (poll.mjs), and the page in one of three
// browser engines (puppeteer.mjs for Chromium and Firefox, webkit.mjs for
// WebKitGTK), each page read the same way (console_page.mjs). Every
// difference between the engines and their drivers sits in this folder, so
// that a test is written once.
//
// The runs (BELVRAND_RUN, else chromium), each an engine and the page's
// build that it must take, as runs.json lists them for the build and here:
//   chromium            Debian's chromium, puppeteer-core over CDP      jspi
//   chromium-asyncify   the same, the page opened with ?build=asyncify  asyncify
//   firefox             firefox-esr, puppeteer-core over WebDriver BiDi jspi
//   webkit              WebKitGTK's MiniBrowser, selenium-webdriver through
//                       WebKitWebDriver on a virtual display (Xvfb)     asyncify
// BELVRAND_CHROMIUM, BELVRAND_FIREFOX, BELVRAND_WEBKIT_DRIVER,
// BELVRAND_MINIBROWSER and BELVRAND_XVFB name the programs, else they
// are looked for on PATH or in the folders that runs.json gives (MiniBrowser
// in WebKitGTK's library folder).
//
// An engine: engine.run, engine.name ('chromium', 'firefox', 'webkit'),
// engine.build (the build the page must say it runs), engine.version(),
// engine.can(capability), engine.open(url, options) (engine.mjs's
// OpenOptions), engine.processes() and engine.browsers(), the pids of its
// own, and engine.close(), which ends every one of them (processes.mjs
// watches them: one that exits in the middle fails the run at once). The
// capabilities, each missing outside
// Chromium:
//   'mobile'    open({mobile: true}): touch and mobile emulation; tap()
//   'heap'      page.heapSize(): the bytes reachable in the page's heap
//   'throttle'  page.throttle(rate): the page's CPU slowed; open({network,
//               cpu}): its network and CPU slowed from its first request on
//   'preload'   open({preload: fn}) runs fn before the page's scripts; with
//               open({timeBanner: true}) the banner is timed so (elsewhere,
//               by polling); missing in WebKit only
//   'install'   engine.installabilityErrors(url): Chromium's verdict on
//               installing the page as an app
//   'clipboard' page.clipboardText(): what the page has copied
// A page: console_page.mjs's ConsolePage, with the driver's keys, click(),
// tap(), saved() (the bytes of a real click on the save button), errors(),
// setViewport(), screenshot() and close(). serve(dir, {noStore: true})
// keeps the server's answers out of the browser's HTTP cache.
// compressing_server.mjs serves the folder compressed, as hosts do, and
// counts the bytes it sends.

import { kRunsFile } from './engine.mjs';
import { launchChromium, launchFirefox } from './puppeteer.mjs';
import { launchWebKit } from './webkit.mjs';

export { native, splitInterrupted, typed } from './native.mjs';
export { poll, sleep } from './poll.mjs';
export { kHostHeaders, serve } from './server.mjs';

/** Each run: its engine, the query it adds to the page's URL and the build
 * the page must then run (runs.json, which the build reads too). */
export const kRuns = kRunsFile.runs;

/** Launches the browser of `run` (see kRuns). */
export async function launchEngine(run = process.env.BELVRAND_RUN || 'chromium') {
  if (!Object.hasOwn(kRuns, run)) throw new Error(`no run ${run}: one of ${Object.keys(kRuns).join(', ')}`);
  const described = kRuns[run];
  /** @type {import('./engine.mjs').Run} */
  const chosen = { run, name: described.engine, query: described.query, build: described.build };
  /** @type {import('./engine.mjs').Engine} */
  const engine = await { chromium: launchChromium, firefox: launchFirefox, webkit: launchWebKit }[chosen.name](chosen);
  return engine;
}
