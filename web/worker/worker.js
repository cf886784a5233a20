// The worker that runs the console: belvrand.wasm on the WASI host of
// wasi_host.js, whose standard streams are the page's terminal. The program's
// blocking reads and writes suspend it, so this worker answers the page while
// the program waits, and the page never waits for the program. How it
// suspends depends on the build the page chose: suspend/jspi.js or
// suspend/asyncify.js. What the two threads say is in common/protocol.js.
//
// This file holds the worker's wiring: it loads the program, runs it on its
// streams (program_streams.js), hands the page's messages to the parts that
// take them, and tells the page of a run and of the program's end.

import { dispatch, kProgramFiles, toPage, workerBuild } from '../common/protocol.js';
import { Exit, hostImports } from './wasi_host.js';
import { TypedLines } from './typed_lines.js';
import { OutputFlow } from './output_flow.js';
import { SavedOutput } from './saved_output.js';
import { FrameFollower } from './frame_follower.js';
import { Interrupts } from './interrupts.js';
import { ProgramStreams } from './program_streams.js';
import * as jspi from './suspend/jspi.js';
import * as asyncify from './suspend/asyncify.js';

/** How the program waits, by build. */
const suspenders = { jspi, asyncify };

/** The worker's global scope. */
const scope = globalThis;

const input = new TypedLines();
const flow = new OutputFlow();
const saved = new SavedOutput();
const frames = new FrameFollower();
const program = new ProgramStreams({
  post: (message, transfer) => toPage(scope, message, transfer),
  input,
  flow,
  saved,
  frames,
});

/** @type {WebAssembly.Memory | null} */
let memory = null;

const interrupts = new Interrupts(() => memory);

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
    program.postShown();
    frames.begin();
    toPage(scope, { type: 'run-begins', total: frames.total });
  },
  run_ends: () => {
    interrupts.runEnds();
    program.postShown();
    frames.end();
    toPage(scope, { type: 'run-ends', frames: frames.whole, total: frames.total });
  },
};

/** The program has ended: what it wrote goes to the page, then `exit`. */
function end(/** @type {Omit<import('../common/protocol.js').ExitMessage, 'type'>} */ exit) {
  program.end();
  toPage(scope, { type: 'exit', ...exit });
}

/** Ctrl-C while the console is not reading: what was typed ahead goes, and
 * the run going on, if any, is asked to stop. */
function interrupt() {
  input.drop();
  // The marks of the lines read so far go before the answer.
  program.postShown();
  toPage(scope, { type: 'dropped' });
  // The second one before the run has stopped: the program ends as a
  // process does on SIGINT, its unwritten output lost. It stays suspended,
  // never to be resumed.
  if (interrupts.interrupt() === 'end') end({ status: 130, interrupted: true });
}

async function run(/** @type {WebAssembly.Module} */ module, /** @type {typeof jspi} */ { suspending, start }) {
  const imports = hostImports(module, {
    streams: program.streams,
    page: pageFunctions,
    memory: () => /** @type {WebAssembly.Memory} */ (memory),
    suspending,
  });
  const instance = await WebAssembly.instantiate(module, imports);
  memory = /** @type {WebAssembly.Memory} */ (instance.exports.memory);
  program.started();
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
    if (program.ended) return;
    input.add(bytes);
    program.lineCame();
  },
  end: () => {
    if (program.ended) return;
    input.end();
    program.lineCame();
  },
  ack: ({ size, window }) => {
    if (!program.ended) program.acknowledged(size, window);
  },
  interrupt: () => {
    if (!program.ended) interrupt();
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
