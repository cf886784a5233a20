// The harness ends what it starts: after a run, whether its pages closed or
// its browser died, no display, driver or browser of its own is left, nor a
// folder of theirs (the WebKit run starts its display itself, where
// xvfb-run left a folder behind at each run); and a browser that dies in the
// middle fails the wait at once, saying so, instead of leaving it to run out.
// A WebKit browser that never answers while its page opens is ended, and the
// page opens in a second one.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     node --test tests/web/harness.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { kRuns, launchEngine, serve } from './harness/index.mjs';
import { alive } from './harness/processes.mjs';

/** @type {Awaited<ReturnType<typeof serve>> | null} */
let server = null;

/** The page's address. */
function pageUrl() {
  if (server === null) throw new Error('the page is not served');
  return server.url;
}

// The engines start with a temporary folder of their own, TMPDIR for the
// harness and the programs it starts, so that whatever they leave there is
// theirs.
const temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'belvrand-harness-test-'));
process.env.TMPDIR = temporary;

before(async () => {
  const webDir = process.env.BELVRAND_WEB_DIR;
  if (!webDir) throw new Error('BELVRAND_WEB_DIR names no folder');
  server = await serve(webDir);
}, { timeout: 30_000 });

after(async () => {
  await server?.stop();
  fs.rmSync(temporary, { recursive: true, force: true });
}, { timeout: 30_000 });

/** Closes `engine` and checks that nothing of its processes is left, nor
 * any of its folders, nor anything in the temporary folder that it was
 * started with. */
async function closeAndCheck(/** @type {import('./harness/engine.mjs').Engine} */ engine) {
  const started = engine.processes();
  const folders = engine.folders();
  await engine.close();
  assert.deepEqual(started.filter((pid) => alive(pid)), [], `processes left of ${JSON.stringify(started)}`);
  assert.deepEqual(folders.filter((folder) => fs.existsSync(folder)), [], 'folders left');
  assert.deepEqual(fs.readdirSync(temporary), [], `left in the temporary folder ${temporary}`);
  return { started, folders };
}

test('a run leaves no process and no folder behind', { timeout: 60_000 }, async (t) => {
  const engine = await launchEngine();
  const console = await engine.open(pageUrl());
  assert.equal(await console.state(), 'reading');
  await console.close();
  const { started, folders } = await closeAndCheck(engine);
  t.diagnostic(`${started.length} processes and ${folders.length} folders, none left`);
});

test('a browser that dies in the middle fails the wait at once, saying so', { timeout: 60_000 }, async (t) => {
  const engine = await launchEngine();
  try {
    const console = await engine.open(pageUrl());
    const [browser] = engine.browsers();
    assert.ok(browser !== undefined, 'no browser found');
    const started = Date.now();
    // A state that never comes, with a limit far beyond what a death may
    // take to tell.
    const waiting = console.waitState('never', 60_000);
    setTimeout(() => process.kill(browser, 'SIGKILL'), 300);
    await assert.rejects(waiting, /exited in the middle of the run|crash/i);
    // A wait that learnt nothing of the death would run to its limit.
    const took = Date.now() - started;
    t.diagnostic(`the wait failed ${took} ms after the browser was killed`);
    assert.ok(took < 30_000, `the wait failed ${took} ms after the browser died`);
  } finally {
    await closeAndCheck(engine);
  }
});

test('a browser that never answers as its page opens is ended, and the page opens in a second one', {
  timeout: 60_000,
  skip: kRuns[/** @type {keyof typeof kRuns} */ (process.env.BELVRAND_RUN || 'chromium')]?.engine === 'webkit' ? false
    : 'only WebKit\'s driver has been seen to give no answer there',
}, async () => {
  const engine = await launchEngine();
  try {
    // The first browser the driver starts is stopped as soon as it is seen:
    // its driver waits for it without an end.
    const before = new Set(engine.browsers());
    /** @type {number[]} */
    const stopped = [];
    const watcher = setInterval(() => {
      for (const pid of engine.browsers()) {
        if (before.has(pid) || stopped.length > 0) continue;
        process.kill(pid, 'SIGSTOP');
        stopped.push(pid);
      }
    }, 5);
    let console;
    try {
      console = await engine.open(pageUrl());
    } finally {
      clearInterval(watcher);
    }
    assert.equal(stopped.length, 1, 'no browser was stopped');
    assert.equal(alive(stopped[0]), false, 'the stopped browser is left');
    assert.equal(await console.state(), 'reading');
    await console.close();
  } finally {
    await closeAndCheck(engine);
  }
});
