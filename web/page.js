// The page: a terminal, the console running in a worker behind it, the line
// editor in front of it, and the button that saves the console's output.
//
// Output goes from the worker to the terminal in the order it was written,
// the editor's echo after it, with at most a few chunks handed to the terminal
// at a time; the worker waits when too much is still unshown, so the terminal
// is never handed more than it keeps and the page stays live during a run.

import { Terminal } from './xterm/xterm.mjs';
import { FitAddon } from './xterm/addon-fit.mjs';
import { LineEditor, splitKeys } from './line_editor.js';
import { loadCompletion } from './completion.js';

/** The output kept for the save button. */
const kSavedBytes = 64 * 1024 * 1024;
/** The saved output leaves the JavaScript heap in blobs of this size. */
const kPartBytes = 1024 * 1024;
/** Writes handed to the terminal and not yet parsed. */
const kWritesInTerminal = 8;
/** How much output the console may have ahead of the screen, in time at the
 * rate the terminal shows it: the terminal parses in slices of about 12 ms
 * and must not run dry within one, and a Ctrl-C's message waits behind it. */
const kAheadMilliseconds = 20;
const kLeastAhead = 128 * 1024;
const kMostAhead = 4 * 1024 * 1024;

const status = document.getElementById('status');
const saveButton = document.getElementById('save-output');

function say(text) {
  status.textContent = text;
}

const terminal = new Terminal({
  // Raw frames make the parser complain at nearly every byte; logged objects
  // would pile up in an attached debugger.
  logLevel: 'off',
  cursorBlink: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace',
  fontSize: 15,
  theme: { background: '#101010', foreground: '#d8d8d8' },
});
const fit = new FitAddon();
terminal.loadAddon(fit);
terminal.open(document.getElementById('terminal'));
fit.fit();
new ResizeObserver(() => fit.fit()).observe(document.getElementById('terminal'));
window.terminal = terminal;

// ---------------------------------------------------------------------------
// What goes to the terminal, in order: bytes, text, and actions that must
// wait until everything before them has been shown.

const queue = [];
let writesInTerminal = 0;

function show(data, onShown = null) {
  queue.push({ data, onShown });
  pump();
}

/** Runs `action` once everything queued before it is on the screen; what
 * it returns, if anything, is shown before what was queued after it. */
function whenShown(action) {
  queue.push({ action });
  pump();
}

function pump() {
  while (queue.length > 0) {
    let item = queue[0];
    if (item.action) {
      if (writesInTerminal > 0) return;
      const data = item.action();
      if (data === undefined || data === '') {
        queue.shift();
        continue;
      }
      item = { data, onShown: null };
    } else if (writesInTerminal >= kWritesInTerminal) {
      return;
    }
    queue.shift();
    writesInTerminal += 1;
    terminal.write(item.data, () => {
      writesInTerminal -= 1;
      item.onShown?.();
      pump();
    });
  }
}

/** The rate at which the terminal shows output, measured over the last
 * tenth of a second or more while output flows. */
const rate = {
  since: 0,
  bytes: 0,
  perMillisecond: 0,

  shown(size) {
    const now = performance.now();
    if (now - this.since > 1000) {
      // Output had stopped: start a new measure.
      this.since = now;
      this.bytes = 0;
      return;
    }
    this.bytes += size;
    if (now - this.since >= 100) {
      this.perMillisecond = this.bytes / (now - this.since);
      this.since = now;
      this.bytes = 0;
    }
  },

  /** The output the console may have ahead of the screen. */
  ahead() {
    const bytes = this.perMillisecond * kAheadMilliseconds;
    return Math.min(kMostAhead, Math.max(kLeastAhead, Math.round(bytes)));
  },
};

// ---------------------------------------------------------------------------
// The bytes the console wrote, as `belvrand > file` would hold them.

class SavedOutput {
  constructor() {
    this.parts = [];   // blobs of kPartBytes, kept by the browser off the heap
    this.chunks = [];  // the bytes since the last part
    this.chunkBytes = 0;
    this.size = 0;
    this.cut = false;
  }

  add(bytes) {
    if (this.cut) return;
    const room = kSavedBytes - this.size;
    if (bytes.length > room) {
      bytes = bytes.subarray(0, room);
      this.cut = true;
      say(`Plus de ${kSavedBytes / 1048576} Mio de sortie : le fichier enregistré sera coupé à cette taille.`);
    }
    this.chunks.push(bytes);
    this.chunkBytes += bytes.length;
    this.size += bytes.length;
    if (this.chunkBytes >= kPartBytes || this.cut) this.seal();
  }

  seal() {
    if (this.chunks.length === 0) return;
    this.parts.push(new Blob(this.chunks));
    this.chunks = [];
    this.chunkBytes = 0;
  }

  blob() {
    this.seal();
    return new Blob(this.parts, { type: 'application/octet-stream' });
  }
}

// ---------------------------------------------------------------------------
// One console: its worker, its line editor and its output.

let compiledProgram = null;
let complete = null;

class ConsoleSession {
  constructor() {
    this.output = new SavedOutput();
    this.editor = new LineEditor({ columns: terminal.cols, complete });
    this.editing = false;  // the console waits for a line
    this.ended = false;
    this.restartable = false;  // the end is on the screen: Enter starts anew
    this.keys = [];        // typed ahead, while the console was busy
    this.worker = new Worker('worker.js', { type: 'module' });
    this.worker.onmessage = ({ data }) => this.receive(data);
    this.worker.onerror = (event) => this.finish({ status: -1, error: event.message });
    this.worker.postMessage({ type: 'start', module: compiledProgram });
  }

  receive(message) {
    if (this.ended) return;
    switch (message.type) {
      case 'out':
        this.output.add(message.bytes);
        show(message.shown, () => {
          rate.shown(message.shown.length);
          this.worker.postMessage({ type: 'ack', size: message.shown.length, window: rate.ahead() });
        });
        break;
      case 'err':
        show(message.shown);
        break;
      case 'read':
        whenShown(() => this.beginLine());
        break;
      case 'exit':
        this.finish(message);
        break;
      default:
        break;
    }
  }

  /** Returns what to draw first on the line. */
  beginLine() {
    if (this.ended) return '';
    this.editing = true;
    const start = this.editor.begin(terminal.buffer.active.cursorX);
    queueMicrotask(() => this.editKeys());
    return start;
  }

  /** Takes keys typed at the terminal. Ctrl-C while the console is busy
   * goes to it at once, and drops what was typed ahead, as a terminal's
   * interrupt key does; every other key waits for the console to read. */
  type(data) {
    for (const key of splitKeys(data)) {
      if (key === '\x03' && !this.editing) {
        this.keys.length = 0;
        this.worker.postMessage({ type: 'interrupt' });
      } else {
        this.keys.push(key);
      }
    }
    this.editKeys();
  }

  editKeys() {
    while (this.editing && this.keys.length > 0) {
      const result = this.editor.key(this.keys.shift());
      if (result.draw !== '') show(result.draw);
      if (result.line !== undefined) {
        this.editing = false;
        this.worker.postMessage({ type: 'line', bytes: new TextEncoder().encode(result.line) });
      } else if (result.end) {
        this.editing = false;
        this.worker.postMessage({ type: 'end' });
      }
    }
  }

  resize(columns) {
    this.editor.resize(columns);
  }

  finish({ status: code, interrupted, error }) {
    if (this.ended) return;
    this.ended = true;
    this.editing = false;
    this.worker.terminate();
    let notice;
    if (error !== undefined) {
      notice = `La console s'est arrêtée sur une erreur : ${error}`;
    } else if (interrupted) {
      notice = `La console a été interrompue par Ctrl-C (statut ${code}).`;
    } else {
      notice = `La console s'est terminée (statut ${code}).`;
    }
    whenShown(() => {
      this.restartable = true;
      say(`${notice} Appuyez sur Entrée pour lancer une nouvelle console.`);
      const lineStart = terminal.buffer.active.cursorX === 0 ? '' : '\r\n';
      return `${lineStart}\x1b[2m[${notice} Entrée : nouvelle console.]\x1b[0m\r\n`;
    });
  }
}

let session = null;

function startConsole() {
  if (session !== null) {
    // The frames of the last console may have left the terminal in any
    // mode: a soft reset and the normal screen, the scrollback kept.
    const alternate = terminal.buffer.active.type === 'alternate';
    show(alternate ? '\x1b[!p\x1b[?1049l' : '\x1b[!p');
  }
  session = new ConsoleSession();
  say('');
}

terminal.onData((data) => {
  if (session === null) return;
  if (session.ended) {
    if (session.restartable && data.includes('\r')) startConsole();
    return;
  }
  session.type(data);
});
terminal.onResize(({ cols }) => session?.resize(cols));

saveButton.addEventListener('click', () => {
  if (session === null) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(session.output.blob());
  link.download = 'belvrand-output.bin';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  terminal.focus();
});

/** For tests and pages that embed the console: its state and its output. */
window.belvrand = {
  get state() {
    if (session === null) return 'loading';
    if (session.ended) return session.restartable ? 'ended' : 'running';
    return session.editing ? 'reading' : 'running';
  },
  output: () => session?.output.blob() ?? null,
};

async function load() {
  if (typeof WebAssembly.Suspending !== 'function' || typeof WebAssembly.promising !== 'function') {
    say(
      "Ce navigateur ne peut pas faire tourner la console : il lui manque l'intégration " +
        'des promesses de WebAssembly (JSPI), présente dans Chrome et Edge depuis la version 137.',
    );
    return;
  }
  // Fetched as bytes: a static host may serve .wasm files under any type.
  const fetchBytes = async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url} : ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  };
  try {
    [compiledProgram, complete] = await Promise.all([
      fetchBytes('belvrand.wasm').then((bytes) => WebAssembly.compile(bytes)),
      fetchBytes('completion.wasm').then(loadCompletion),
    ]);
  } catch (error) {
    say(`La console n'a pas pu être chargée : ${error.message}`);
    return;
  }
  terminal.focus();
  startConsole();
}

load();
