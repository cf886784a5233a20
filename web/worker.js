// The worker that runs the console: belvrand.wasm on a small WASI host whose
// standard streams are the page's terminal. The program's blocking reads and
// writes suspend it, so this worker answers messages while the program
// waits, and the page never waits for the program. How it suspends depends
// on the build the page chose, each in a module of its own: suspend_jspi.js
// (WebAssembly's JavaScript Promise Integration) or suspend_asyncify.js (the
// asyncified build); the host below is the same for both.
//
// From the page: {type: 'start', module, build} with build 'jspi' or
// 'asyncify', {type: 'line', bytes} for a line
// typed, {type: 'end'} for the end of input, {type: 'ack', size, window} once the
// terminal has shown that many output bytes, {type: 'interrupt'} for Ctrl-C.
// To the page: {type: 'out', shown, kept} with the bytes written as a
// terminal shows them and the size of the saved output, {type: 'err', shown},
// {type: 'read'} when the program waits for a line, {type: 'exit', status}.
// A matrix run is told apart from the rest of the output: {type:
// 'run-begins', total} with the frames it will write, then the 'out' messages
// of its frames carry `frames`, the whole frames written so far, and `frame`,
// the last of them (256 bytes), and {type: 'run-ends', frames, total} follows
// its last frame. The program empties its output at both ends of a run, so
// the run's writes hold its frames and nothing else.
//
// The worker also keeps what the program writes, for the page's save button:
// {type: 'save'} asks for it, {type: 'saved', blob} answers, and {type:
// 'cut', limit} tells when there is more than it keeps. It keeps them after
// the program has ended, until the page ends the worker.

import * as jspi from './suspend_jspi.js';
import * as asyncify from './suspend_asyncify.js';

/** How the program waits, by build: suspending(fn) wraps an import that may
 * return a Promise, start(instance) runs the program. */
const suspenders = { jspi, asyncify };

// WASI's error numbers and file types used here.
const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_NOSYS = 52;
const FILETYPE_CHARACTER_DEVICE = 2;

/** Output bytes handed to the page and not yet shown, past which a write
 * waits until half of them are shown. The page sets it from the rate at
 * which its terminal parses bytes: enough to keep the terminal busy, and
 * little enough that a Ctrl-C's message comes soon after the key. */
let aheadLimit = 128 * 1024;
/** The longest a run computes without letting this worker read its
 * messages, in milliseconds. */
const kYieldInterval = 20;
/** The most shown bytes posted to the page at a time. */
const kBatchBytes = 256 * 1024;

/** The output kept for the save button. */
const kSavedBytes = 64 * 1024 * 1024;
/** It leaves the heap in blobs of this size. */
const kPartBytes = 1024 * 1024;

/** Thrown by proc_exit to leave the program with its status. */
class Exit {
  constructor(status) {
    this.status = status;
  }
}

let memory = null;
let ended = false;

// The bytes written, as `belvrand > file` would hold them.
const saved = {
  parts: [],   // blobs, which the browser keeps off the heap
  chunks: [],  // the bytes since the last blob
  chunkBytes: 0,
  size: 0,
  cut: false,

  add(bytes) {
    if (this.cut) return;
    const room = kSavedBytes - this.size;
    if (bytes.length > room) {
      bytes = bytes.subarray(0, room);
      this.cut = true;
      postMessage({ type: 'cut', limit: kSavedBytes });
    }
    this.chunks.push(bytes);
    this.chunkBytes += bytes.length;
    this.size += bytes.length;
    if (this.chunkBytes >= kPartBytes || this.cut) this.seal();
  },

  seal() {
    if (this.chunks.length === 0) return;
    this.parts.push(new Blob(this.chunks));
    this.chunks = [];
    this.chunkBytes = 0;
  },

  blob() {
    this.seal();
    return new Blob(this.parts, { type: 'application/octet-stream' });
  },
};

// Standard input: the bytes of the lines the page has sent, not yet read.
let input = new Uint8Array(0);
let inputAt = 0;
let inputEnded = false;
let resumeRead = null;

// Standard output: bytes posted and not yet acknowledged.
let unshown = 0;
let resumeWrite = null;
let lastYield = 0;

// Ctrl-C: where the program keeps its flag, and how many came during the
// running animation. The first asks the run to stop; a second before the run
// has ended ends the program, as on a Linux terminal.
let interruptFlag = null;
let runActive = false;
let interruptsInRun = 0;

/** The frames of the matrix run going on, as the program writes them. */
const frames = {
  total: 0,       // what the program said the next run writes
  bytes: 0,       // written since the run began
  partial: new Uint8Array(256),  // the frame being written, its first bytes
  last: null,     // the last whole frame, posted with the next 'out'
  following: false,

  begin() {
    this.bytes = 0;
    this.last = null;
    this.following = true;
  },

  /** Takes the next bytes of the run's output. */
  add(bytes) {
    const before = this.bytes;
    this.bytes += bytes.length;
    const partialSize = this.bytes % 256;
    const wholeEnd = this.bytes - partialSize;
    if (wholeEnd > before) {
      // A frame ends in these bytes: keep the last one, which may have begun
      // in an earlier write.
      const endAt = wholeEnd - before;
      const frame = new Uint8Array(256);
      if (endAt >= 256) {
        frame.set(bytes.subarray(endAt - 256, endAt));
      } else {
        frame.set(this.partial.subarray(0, 256 - endAt));
        frame.set(bytes.subarray(0, endAt), 256 - endAt);
      }
      this.last = frame;
      this.partial.set(bytes.subarray(bytes.length - partialSize));
    } else {
      this.partial.set(bytes, before % 256);
    }
  },

  get whole() {
    return Math.floor(this.bytes / 256);
  },
};

function bytesAt(pointer, length) {
  return new Uint8Array(memory.buffer, pointer, length);
}

function view() {
  return new DataView(memory.buffer);
}

/** The bytes of the iovec array at `iovs`, gathered into one array. */
function gather(iovs, count) {
  const data = view();
  let size = 0;
  for (let i = 0; i < count; i += 1) size += data.getUint32(iovs + 8 * i + 4, true);
  const bytes = new Uint8Array(size);
  let at = 0;
  for (let i = 0; i < count; i += 1) {
    const base = data.getUint32(iovs + 8 * i, true);
    const length = data.getUint32(iovs + 8 * i + 4, true);
    bytes.set(bytesAt(base, length), at);
    at += length;
  }
  return bytes;
}

/** The bytes as a terminal shows them: each "\n" with a carriage return
 * before it, as a line discipline's output processing adds. */
function asShown(bytes) {
  let lineEnds = 0;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) {
    lineEnds += 1;
  }
  if (lineEnds === 0) return bytes;
  const shown = new Uint8Array(bytes.length + lineEnds);
  let to = 0;
  let from = 0;
  for (let i = bytes.indexOf(10); i !== -1; i = bytes.indexOf(10, i + 1)) {
    shown.set(bytes.subarray(from, i), to);
    to += i - from;
    shown[to] = 13;
    shown[to + 1] = 10;
    to += 2;
    from = i + 1;
  }
  shown.set(bytes.subarray(from), to);
  return shown;
}

/** A macrotask later, when messages that came meanwhile have been handled. */
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

/** Shown bytes not yet posted. They go to the page together, up to
 * kBatchBytes at a time and whenever the program is about to wait, so that
 * the page has fewer, larger writes to hand its terminal. */
const batch = { parts: [], size: 0 };

function postShown() {
  if (batch.size === 0) return;
  const shown = new Uint8Array(batch.size);
  let at = 0;
  for (const part of batch.parts) {
    shown.set(part, at);
    at += part.length;
  }
  batch.parts = [];
  batch.size = 0;
  const message = { type: 'out', shown, kept: saved.size };
  if (frames.following && frames.last !== null) {
    message.frames = frames.whole;
    message.frame = frames.last;
    frames.last = null;
  }
  postMessage(message, [shown.buffer]);
}

function fdWrite(fd, iovs, count, writtenOut) {
  if (fd !== 1 && fd !== 2) return ERRNO_BADF;
  const bytes = gather(iovs, count);
  view().setUint32(writtenOut, bytes.length, true);
  const shown = asShown(bytes);
  if (fd === 2) {
    postShown();
    postMessage({ type: 'err', shown }, [shown.buffer]);
    return ERRNO_SUCCESS;
  }
  saved.add(bytes);
  if (frames.following) frames.add(bytes);
  batch.parts.push(shown);
  batch.size += shown.length;
  unshown += shown.length;
  if (batch.size >= kBatchBytes) postShown();
  if (unshown > aheadLimit) {
    postShown();
    return new Promise((resolve) => {
      resumeWrite = () => resolve(ERRNO_SUCCESS);
    });
  }
  // A run that the terminal keeps up with still lets Ctrl-C in.
  if (performance.now() - lastYield > kYieldInterval) {
    postShown();
    return nextTask().then(() => {
      lastYield = performance.now();
      // A second Ctrl-C may have ended the program meanwhile: it stays
      // where it is, and writes nothing more.
      return ended ? new Promise(() => {}) : ERRNO_SUCCESS;
    });
  }
  return ERRNO_SUCCESS;
}

/** Copies what is left of the input into the iovecs; 0 bytes at its end. */
function copyInput(iovs, count, readOut) {
  const data = view();
  let copied = 0;
  for (let i = 0; i < count && inputAt < input.length; i += 1) {
    const base = data.getUint32(iovs + 8 * i, true);
    const length = data.getUint32(iovs + 8 * i + 4, true);
    const part = input.subarray(inputAt, inputAt + length);
    bytesAt(base, part.length).set(part);
    inputAt += part.length;
    copied += part.length;
  }
  data.setUint32(readOut, copied, true);
  return ERRNO_SUCCESS;
}

function fdRead(fd, iovs, count, readOut) {
  if (fd !== 0) return ERRNO_BADF;
  if (inputAt < input.length || inputEnded) return copyInput(iovs, count, readOut);
  postShown();
  postMessage({ type: 'read' });
  return new Promise((resolve) => {
    resumeRead = () => resolve(copyInput(iovs, count, readOut));
  });
}

function fdFdstatGet(fd, statOut) {
  if (fd > 2) return ERRNO_BADF;
  // The three standard streams are the page's terminal.
  const data = view();
  for (let i = 0; i < 24; i += 4) data.setUint32(statOut + i, 0, true);
  data.setUint8(statOut, FILETYPE_CHARACTER_DEVICE);
  data.setBigUint64(statOut + 8, 0xffffffffn, true);
  return ERRNO_SUCCESS;
}

/** The program's arguments: its name alone, zero-terminated. */
const kArguments = new TextEncoder().encode('belvrand\0');

/** The WASI functions that belvrand.wasm imports; `suspending` wraps those
 * that may wait. */
function wasiImports(suspending) {
  return {
    args_get: (pointersOut, bytesOut) => {
      view().setUint32(pointersOut, bytesOut, true);
      bytesAt(bytesOut, kArguments.length).set(kArguments);
      return ERRNO_SUCCESS;
    },
    args_sizes_get: (countOut, sizeOut) => {
      view().setUint32(countOut, 1, true);
      view().setUint32(sizeOut, kArguments.length, true);
      return ERRNO_SUCCESS;
    },
    fd_write: suspending(fdWrite),
    fd_read: suspending(fdRead),
    fd_fdstat_get: fdFdstatGet,
    proc_exit: (status) => {
      throw new Exit(status);
    },
  };
}

/** What the program asks of the page itself. */
function pageImports() {
  return {
    interrupt_flag: (address) => {
      interruptFlag = address;
    },
    run_length: (total) => {
      frames.total = total;
    },
    run_begins: () => {
      runActive = true;
      interruptsInRun = 0;
      postShown();
      frames.begin();
      postMessage({ type: 'run-begins', total: frames.total });
    },
    run_ends: () => {
      runActive = false;
      postShown();
      frames.following = false;
      postMessage({ type: 'run-ends', frames: frames.whole, total: frames.total });
    },
  };
}

/** The import object for `module`: the functions above, and for any other
 * WASI function it names, one that answers ENOSYS. poll_oneoff is one: the
 * program waits with it only after a read or write answered EAGAIN, which
 * this host never answers. */
function importsFor(module, suspending) {
  const provided = {
    wasi_snapshot_preview1: wasiImports(suspending),
    belvrand: pageImports(),
  };
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    provided[name] ??= {};
    provided[name][field] ??= () => ERRNO_NOSYS;
  }
  return provided;
}

/** The program has ended: what it wrote goes to the page, then `exit`. */
function end(exit) {
  ended = true;
  resumeRead = resumeWrite = null;
  postShown();
  postMessage({ type: 'exit', ...exit });
}

function interrupt() {
  if (interruptFlag === null || !runActive) return;  // nothing to stop
  interruptsInRun += 1;
  if (interruptsInRun === 1) {
    new Int32Array(memory.buffer, interruptFlag, 1)[0] = 1;
    return;
  }
  // The second one before the run has stopped: the program ends as a
  // process does on SIGINT, its unwritten output lost. It stays suspended,
  // never to be resumed.
  end({ status: 130, interrupted: true });
}

async function run(module, { suspending, start }) {
  const instance = await WebAssembly.instantiate(module, importsFor(module, suspending));
  memory = instance.exports.memory;
  lastYield = performance.now();
  try {
    await start(instance);
    end({ status: 0 });
  } catch (error) {
    end(error instanceof Exit ? { status: error.status } : { status: -1, error: String(error) });
  }
}

onmessage = ({ data: message }) => {
  if (message.type === 'save') {
    postMessage({ type: 'saved', blob: saved.blob() });
    return;
  }
  if (ended) return;
  switch (message.type) {
    case 'start':
      run(message.module, suspenders[message.build]);
      break;
    case 'line':
    case 'end': {
      if (message.type === 'line') {
        input = message.bytes;
      } else {
        input = new Uint8Array(0);
        inputEnded = true;
      }
      inputAt = 0;
      const resume = resumeRead;
      resumeRead = null;
      resume?.();
      break;
    }
    case 'ack':
      unshown -= message.size;
      aheadLimit = message.window;
      if (resumeWrite !== null && unshown <= aheadLimit / 2) {
        const resume = resumeWrite;
        resumeWrite = null;
        lastYield = performance.now();
        resume();
      }
      break;
    case 'interrupt':
      interrupt();
      break;
    default:
      break;
  }
};
