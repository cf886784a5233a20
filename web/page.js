// The page: a terminal, the console running in a worker behind it, the line
// editor in front of it, the button that saves the console's output, which
// the worker keeps, and a matrix run's progress and picture.
//
// Output goes from the worker to the terminal in the order it was written,
// the editor's echo after it, with at most a few chunks handed to the terminal
// at a time; the worker waits when too much is still unshown, so the terminal
// is never handed more than it keeps and the page stays live during a run.

import { Terminal } from './xterm/xterm.mjs';
import { FitAddon } from './xterm/addon-fit.mjs';
import { LineEditor, splitKeys } from './line_editor.js';
import { loadCompletion } from './completion.js';
import { StatusLine } from './status_line.js';
import { MatrixPicture } from './matrix_picture.js';
import { TouchKeys } from './touch_keys.js';
import { followVisualViewport } from './viewport.js';
import { Announcer, useFrenchLabels } from './screen_reader.js';

/** Writes handed to the terminal and not yet parsed. */
const kWritesInTerminal = 8;
/** How much output the console may have ahead of the screen, in time at the
 * rate the terminal parses it: the terminal parses in slices of about 12 ms
 * and must not run dry within one, and a Ctrl-C's message waits behind it. */
const kAheadMilliseconds = 25;
const kLeastAhead = 256 * 1024;
const kMostAhead = 4 * 1024 * 1024;

const statusLine = new StatusLine(document.getElementById('status'));
const saveButton = document.getElementById('save-output');
const picture = new MatrixPicture(
  document.getElementById('matrix-picture'),
  document.getElementById('show-picture'),
);

function say(text) {
  statusLine.say(text);
}

useFrenchLabels(Terminal);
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
const touchKeys = new TouchKeys(document.getElementById('keys'), terminal);
followVisualViewport(terminal);
const announcer = new Announcer({
  terminal,
  control: document.getElementById('screen-reader'),
  region: document.getElementById('announcements'),
  whenShown,
});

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
    if (writesInTerminal === 0) parsing.started();
    writesInTerminal += 1;
    terminal.write(item.data, () => {
      writesInTerminal -= 1;
      parsing.parsed(item.data.length);
      item.onShown?.();
      pump();
    });
  }
}

/** How fast the terminal parses output: the bytes it parsed over the time
 * it had something to parse, measured over a tenth of a second of that. */
const parsing = {
  busySince: 0,
  busy: 0,
  bytes: 0,
  perMillisecond: 0,

  started() {
    this.busySince = performance.now();
  },

  parsed(size) {
    const now = performance.now();
    this.bytes += size;
    this.busy += now - this.busySince;
    this.busySince = now;
    if (this.busy >= 100) {
      this.perMillisecond = this.bytes / this.busy;
      this.busy = 0;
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
// One console: its worker, its line editor and its output.

let compiledProgram = null;
let programBuild = null;  // 'jspi' or 'asyncify', once loaded
let complete = null;

class ConsoleSession {
  constructor() {
    this.outputSize = 0;   // bytes written, as far as the worker keeps them
    this.savesAsked = [];  // what to do with each saved output asked for
    this.editor = new LineEditor({ columns: terminal.cols, complete });
    this.editing = false;  // the console waits for a line
    this.ended = false;
    this.restartable = false;  // the end is on the screen: Enter starts anew
    this.keys = [];        // typed ahead, while the console was busy
    this.worker = new Worker('worker.js', { type: 'module' });
    this.worker.onmessage = ({ data }) => this.receive(data);
    this.worker.onerror = (event) => this.finish({ status: -1, error: event.message });
    this.worker.postMessage({ type: 'start', module: compiledProgram, build: programBuild });
  }

  receive(message) {
    if (message.type === 'saved') {
      this.savesAsked.shift()(message.blob);
      return;
    }
    if (this.ended) return;
    announcer.receive(message);
    switch (message.type) {
      case 'out':
        this.outputSize = message.kept;
        show(message.shown, () => {
          this.worker.postMessage({ type: 'ack', size: message.shown.length, window: parsing.ahead() });
          if (message.frame !== undefined) {
            statusLine.shown(message.frames);
            picture.take(message.frame);
          }
        });
        break;
      case 'run-begins':
        whenShown(() => statusLine.runBegins(message.total));
        break;
      case 'run-ends':
        // The frames may leave the terminal inside an escape sequence, which
        // would swallow the start of the answer after the run: CAN ends any
        // sequence, and does nothing else.
        show('\x18');
        whenShown(() => statusLine.runEnds());
        break;
      case 'err':
        show(message.shown);
        break;
      case 'read':
        whenShown(() => this.beginLine());
        break;
      case 'cut':
        say(`Plus de ${message.limit / 1048576} Mio de sortie : le fichier enregistré sera coupé à cette taille.`);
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
    // Raw frames may leave the terminal inside an escape sequence, which
    // would swallow the echo: CAN ends any sequence, and does nothing else.
    return '\x18' + start;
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
    // What the keys draw goes to the terminal in one write: a paste is many
    // keys at once.
    let draw = '';
    while (this.editing && this.keys.length > 0) {
      const key = this.keys.shift();
      const result = this.editor.key(key);
      announcer.edited(key, result, this.editor);
      draw += result.draw;
      if (result.line !== undefined) {
        this.editing = false;
        this.worker.postMessage({ type: 'line', bytes: new TextEncoder().encode(result.line) });
      } else if (result.end) {
        this.editing = false;
        this.worker.postMessage({ type: 'end' });
      }
    }
    if (draw !== '') show(draw);
  }

  /** The bytes written since the console started, as a Blob, from the
   * worker, which keeps them. */
  output() {
    return new Promise((resolve) => {
      this.savesAsked.push(resolve);
      this.worker.postMessage({ type: 'save' });
    });
  }

  resize(columns) {
    const draw = this.editor.resize(columns, this.editing);
    if (draw !== '') show(draw);
  }

  finish({ status: code, interrupted, error }) {
    if (this.ended) return;
    this.ended = true;
    this.editing = false;
    // The worker stays until the next console, for the save button.
    let notice;
    if (error !== undefined) {
      notice = `La console s'est arrêtée sur une erreur : ${error}`;
    } else if (interrupted) {
      notice = `La console a été interrompue par Ctrl-C (statut ${code}).`;
    } else {
      notice = `La console s'est terminée (statut ${code}).`;
    }
    whenShown(() => {
      // A second Ctrl-C ends the console inside its run.
      statusLine.runEnds();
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
    session.worker.terminate();
    // The frames of the last console may have left the terminal in any
    // mode: a soft reset and the normal screen, the scrollback kept.
    const alternate = terminal.buffer.active.type === 'alternate';
    show(alternate ? '\x1b[!p\x1b[?1049l' : '\x1b[!p');
  }
  session = new ConsoleSession();
  say('');
}

terminal.onData((keys) => {
  const data = touchKeys.typed(keys);
  if (session === null) return;
  if (session.ended) {
    if (session.restartable && data.includes('\r')) startConsole();
    return;
  }
  session.type(data);
});
terminal.onResize(({ cols }) => session?.resize(cols));

saveButton.addEventListener('click', async () => {
  if (session === null) return;
  terminal.focus();
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await session.output());
  link.download = 'belvrand-output.bin';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
});

/** For tests and pages that embed the console: its state and its output. */
window.belvrand = {
  /** The build of the console that runs: "jspi" or "asyncify". */
  get build() {
    return programBuild;
  },
  get state() {
    if (session === null) return 'loading';
    if (session.ended) return session.restartable ? 'ended' : 'running';
    return session.editing ? 'reading' : 'running';
  },
  /** How many bytes the saved output holds now. */
  get outputSize() {
    return session?.outputSize ?? 0;
  },
  /** The saved output, as the save button gives it: a Promise of a Blob. */
  output: () => session?.output() ?? Promise.resolve(null),
  /** The last frame of a matrix run shown, 256 bytes, or null before any. */
  lastFrame: () => picture.lastFrame(),
};

// ---------------------------------------------------------------------------
// The console's two builds: belvrand.wasm suspends through WebAssembly's
// JavaScript Promise Integration (JSPI); belvrand-asyncify.wasm, for
// browsers without it, through binaryen's asyncify.

const kProgramFiles = { jspi: 'belvrand.wasm', asyncify: 'belvrand-asyncify.wasm' };
const kCannotRun = 'Ce navigateur ne peut pas faire tourner la console';
const kNoJspi = "il lui manque l'intégration des promesses de WebAssembly (JSPI)";

function hasJspi() {
  return typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';
}

/** The build that the address asks for (?build=jspi or ?build=asyncify),
 * else JSPI's where the browser has it, else the asyncified one. */
function chooseBuild() {
  const asked = new URLSearchParams(location.search).get('build');
  if (Object.hasOwn(kProgramFiles, asked)) return asked;
  return hasJspi() ? 'jspi' : 'asyncify';
}

async function load() {
  if (typeof globalThis.WebAssembly !== 'object') {
    say(`${kCannotRun} : il lui manque WebAssembly.`);
    return;
  }
  const build = chooseBuild();
  if (build === 'jspi' && !hasJspi()) {
    say(`${kCannotRun} comme le demande ?build=jspi : ${kNoJspi}.`);
    return;
  }
  // Fetched as bytes: a static host may serve .wasm files under any type.
  const fetchBytes = async (url) => {
    const response = await fetch(url);
    if (!response.ok) {
      const error = new Error(`${url} : ${response.status} ${response.statusText}`);
      if (response.status === 404) error.missingFile = url;
      throw error;
    }
    return response.arrayBuffer();
  };
  try {
    [compiledProgram, complete] = await Promise.all([
      fetchBytes(kProgramFiles[build]).then((bytes) => WebAssembly.compile(bytes)),
      fetchBytes('completion.wasm').then(loadCompletion),
    ]);
  } catch (error) {
    if (error.missingFile === kProgramFiles.asyncify && !hasJspi()) {
      // A page built without binaryen's wasm-opt has only the JSPI build.
      say(`${kCannotRun} : ${kNoJspi}, et cette page n'a pas ${kProgramFiles.asyncify}, la console faite pour s'en passer.`);
    } else {
      say(`La console n'a pas pu être chargée : ${error.message}`);
    }
    return;
  }
  programBuild = build;
  terminal.focus();
  startConsole();
}

load();
