// The worker that runs the console: belvrand.wasm on the WASI host of
// wasi_host.js, whose standard streams are the page's terminal. The program's
// blocking reads and writes suspend it, so this worker answers the page while
// the program waits, and the page never waits for the program. How it
// suspends depends on the build the page chose: suspend/jspi.js or
// suspend/asyncify.js. What the two threads say is in common/protocol.js.
//
// This file holds the worker's wiring: it loads the program, hands the
// page's messages to the parts that take them, and tells the page when the
// program has ended.

import { dispatch, kProgramFiles, toPage, workerBuild } from '../common/protocol.js';
import { Exit, ERRNO_SUCCESS, hostImports } from './wasi_host.js';
import { TypedLines } from './typed_lines.js';
import { asShown, OutputFlow } from './output_flow.js';
import { SavedOutput } from './saved_output.js';
import { FrameFollower } from './frame_follower.js';
import { Interrupts } from './interrupts.js';
import * as jspi from './suspend/jspi.js';
import * as asyncify from './suspend/asyncify.js';

/** How the program waits, by build. */
const suspenders = { jspi, asyncify };

/** The longest the program computes without letting this worker read its
 * messages, in milliseconds: a run that the terminal keeps up with still
 * lets Ctrl-C in. */
const kYieldInterval = 20;

/** The worker's global scope. */
const scope = globalThis;

const input = new TypedLines();
const flow = new OutputFlow();
const saved = new SavedOutput();
const frames = new FrameFollower();

/** @type {WebAssembly.Memory | null} */
let memory = null;
let ended = false;
/** Resumes the read that waits for a line. @type {(() => void) | null} */
let resumeRead = null;
/** Resumes the write that waits for the terminal. @type {(() => void) | null} */
let resumeWrite = null;
let lastYield = 0;

const interrupts = new Interrupts(() => memory);

/** Posts the output batched, with the marks of the lines read in it and,
 * during a run, its last whole frame. Output goes in batches, up to
 * kBatchBytes at a time and whenever the program is about to wait, so that
 * the page has fewer, larger writes to hand its terminal. */
function postShown() {
  const batch = flow.take();
  if (batch === null) return;
  /** @type {import('../common/protocol.js').OutMessage} */
  const message = { type: 'out', shown: batch.shown, kept: saved.size, reads: batch.reads };
  const frame = frames.following ? frames.takeLast() : null;
  if (frame !== null) {
    message.frames = frames.whole;
    message.frame = frame;
  }
  toPage(scope, message, [batch.shown.buffer]);
}

/** A macrotask later, when messages that came meanwhile have been handled. */
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve(undefined);
    channel.port2.postMessage(null);
  });
}

/** Lets the page's messages in when the program has computed long enough.
 * @returns {Promise<number> | null} */
function yieldIfDue() {
  if (performance.now() - lastYield <= kYieldInterval) return null;
  postShown();
  return nextTask().then(() => {
    lastYield = performance.now();
    // A second Ctrl-C may have ended the program meanwhile: it stays where
    // it is, and does nothing more.
    return ended ? new Promise(() => {}) : ERRNO_SUCCESS;
  });
}

/** @type {import('./wasi_host.js').Streams} */
const streams = {
  write(fd, bytes) {
    const shown = asShown(bytes);
    if (fd === 2) {
      postShown();
      toPage(scope, { type: 'err', shown }, [shown.buffer]);
      return ERRNO_SUCCESS;
    }
    if (saved.add(bytes)) toPage(scope, { type: 'cut', limit: saved.limit });
    if (frames.following) frames.add(bytes);
    flow.add(shown);
    if (flow.full) postShown();
    if (flow.tooFarAhead) {
      postShown();
      return new Promise((resolve) => {
        resumeWrite = () => resolve(ERRNO_SUCCESS);
      });
    }
    return yieldIfDue() ?? ERRNO_SUCCESS;
  },

  read(room) {
    const take = () => {
      const { bytes, begins } = input.read(room);
      if (begins) flow.markRead();
      return bytes;
    };
    if (!input.wouldWait) {
      // Lines typed ahead are read without a message to the page, so the
      // page's Ctrl-C must still get in; it may drop them meanwhile.
      const later = yieldIfDue();
      return later === null ? take() : later.then(() => streams.read(room));
    }
    postShown();
    toPage(scope, { type: 'read', begun: input.begun });
    return new Promise((resolve) => {
      resumeRead = () => resolve(take());
    });
  },
};

/** What the program asks of the page itself (page_imports.h).
 * @type {Record<import('../common/wasm_imports.js').PageFunction, Function>} */
const pageFunctions = {
  interrupt_flag: (/** @type {number} */ address) => {
    interrupts.flagAt(address);
  },
  run_length: (/** @type {number} */ total) => {
    frames.total = total;
  },
  run_begins: () => {
    interrupts.runBegins();
    postShown();
    frames.begin();
    toPage(scope, { type: 'run-begins', total: frames.total });
  },
  run_ends: () => {
    interrupts.runEnds();
    postShown();
    frames.end();
    toPage(scope, { type: 'run-ends', frames: frames.whole, total: frames.total });
  },
};

/** The program has ended: what it wrote goes to the page, then `exit`. */
function end(/** @type {Omit<import('../common/protocol.js').ExitMessage, 'type'>} */ exit) {
  ended = true;
  resumeRead = resumeWrite = null;
  postShown();
  toPage(scope, { type: 'exit', ...exit });
}

/** Ctrl-C while the console is not reading: what was typed ahead goes, and
 * the run going on, if any, is asked to stop. */
function interrupt() {
  input.drop();
  // The marks of the lines read so far go before the answer.
  postShown();
  toPage(scope, { type: 'dropped' });
  // The second one before the run has stopped: the program ends as a
  // process does on SIGINT, its unwritten output lost. It stays suspended,
  // never to be resumed.
  if (interrupts.interrupt() === 'end') end({ status: 130, interrupted: true });
}

/** Resumes the read waiting for a line, now that one has come. */
function lineCame() {
  const resume = resumeRead;
  resumeRead = null;
  resume?.();
}

async function run(/** @type {WebAssembly.Module} */ module, /** @type {typeof jspi} */ { suspending, start }) {
  const imports = hostImports(module, {
    streams,
    page: pageFunctions,
    memory: () => /** @type {WebAssembly.Memory} */ (memory),
    suspending,
  });
  const instance = await WebAssembly.instantiate(module, imports);
  memory = /** @type {WebAssembly.Memory} */ (instance.exports.memory);
  lastYield = performance.now();
  try {
    await start(instance);
    end({ status: 0 });
  } catch (error) {
    end(error instanceof Exit ? { status: error.status } : { status: -1, error: String(error) });
  }
}

/** The program of `build`, fetched from the page's folder and compiled
 * here, off the page's thread, which may be busy with its terminal; null
 * once the page has been told why it could not be. A static host may serve
 * .wasm files under any type: the bytes are compiled, not the response. */
async function load(/** @type {import('../common/protocol.js').Build} */ build) {
  const file = kProgramFiles[build];
  try {
    const response = await fetch(new URL(`../${file}`, import.meta.url));
    if (!response.ok) {
      toPage(scope, { type: 'not-loaded', file, missing: response.status === 404, error: `${file} : ${response.status} ${response.statusText}` });
      return null;
    }
    const module = await WebAssembly.compile(await response.arrayBuffer());
    toPage(scope, { type: 'loaded' });
    return module;
  } catch (error) {
    toPage(scope, { type: 'not-loaded', file, missing: false, error: `${file} : ${error instanceof Error ? error.message : String(error)}` });
    return null;
  }
}

/** @type {import('../common/protocol.js').Handlers<import('../common/protocol.js').ToWorker>} */
const handlers = {
  save: () => toPage(scope, { type: 'saved', blob: saved.blob() }),
  lines: ({ bytes }) => {
    if (ended) return;
    input.add(bytes);
    lineCame();
  },
  end: () => {
    if (ended) return;
    input.end();
    lineCame();
  },
  ack: ({ size, window }) => {
    if (ended) return;
    if (flow.acknowledge(size, window) && resumeWrite !== null) {
      const resume = resumeWrite;
      resumeWrite = null;
      lastYield = performance.now();
      resume();
    }
  },
  interrupt: () => {
    if (!ended) interrupt();
  },
};

scope.onmessage = (/** @type {MessageEvent<import('../common/protocol.js').ToWorker>} */ { data }) =>
  dispatch(data, handlers);

/** Fetches the program of the build that this worker's address names, and
 * runs it. */
async function start() {
  const build = workerBuild(import.meta.url);
  if (build === null) {
    toPage(scope, { type: 'not-loaded', file: 'worker/worker.js', missing: false, error: `aucun build dans ${import.meta.url}` });
    return;
  }
  const module = await load(build);
  if (module !== null) await run(module, suspenders[build]);
}

start();
