// The page's thread: it makes the terminal and the page's parts around it,
// runs a console on the terminal once the page's start has loaded one, and
// a fresh one when Enter is pressed after it has ended. Each part is a
// module of its own; what stays here is the wiring: which event of the
// terminal, the buttons and the window reaches which part.

import { Terminal } from '../xterm/xterm.mjs';
import { FitAddon } from '../xterm/addon-fit.mjs';
import { OutputQueue } from './output_queue.js';
import { ConsoleSession, kOutputFileName } from './session.js';
import { loadConsole, Refusal } from './startup.js';
import { ConsoleWorker } from './console_worker.js';
import { StatusLine } from './status_line.js';
import { MatrixPicture } from './matrix_picture.js';
import { TouchKeys } from './input/touch_keys.js';
import { followVisualViewport } from './viewport.js';
import { Announcer, useFrenchLabels } from './screen_reader.js';
import { pageApi } from './page_api.js';
import { Updates } from './offline.js';
import { copyText } from './clipboard.js';
import { kForgotten, StoredHistory } from './stored_history.js';
import { localStore } from './storage.js';
import { keepSize, keptSize } from './kept_size.js';
import { fragmentNotice, lineCount, linkNotice, linkTo, readFragment, withoutFragment } from './session_link.js';
import { LinkOffer } from './link_offer.js';
import { TextField } from './input/text_field.js';
import { isPasteKey } from './input/keys.js';
import { giveFocusBackAfterClicks, TabExit } from './focus.js';
import { keepHelpRoom } from './help_room.js';

/** The element of the page with the id `id`. */
function element(/** @type {string} */ id) {
  const found = document.getElementById(id);
  if (found === null) throw new Error(`la page n'a pas d'élément #${id}`);
  return found;
}

const statusLine = new StatusLine(element('status'));
const updates = new Updates((notice) => statusLine.say(notice));
/** What the address's fragment asks to type, read before anything else. */
const fragment = readFragment(location.hash);
const picture = new MatrixPicture(
  /** @type {HTMLCanvasElement} */ (element('matrix-picture')),
  /** @type {HTMLInputElement} */ (element('show-picture')),
);

useFrenchLabels(Terminal);
const terminal = new Terminal({
  // Raw frames make the parser complain at nearly every byte; logged objects
  // would pile up in an attached debugger.
  logLevel: 'off',
  cursorBlink: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace',
  fontSize: 15,
  theme: { background: '#101010', foreground: '#d8d8d8' },
  // The size that the last visit's fit gave in a window of this size: the
  // fit below then has no row to draw again.
  ...keptSize(),
});
// The row of touch keys, shown on a touch screen, takes its room from the
// terminal's before the terminal is fitted to what is left.
const touchKeys = new TouchKeys(element('keys'), terminal);
const fit = new FitAddon();
terminal.loadAddon(fit);
terminal.open(element('terminal'));
terminal.onResize(keepSize);
fit.fit();
// Ctrl-V goes to the browser, which pastes, as it does Ctrl-Shift-V, and
// so does Tab after Escape, which moves the focus out of the terminal.
const tabExit = new TabExit();
terminal.attachCustomKeyEventHandler((event) => tabExit.takes(event) && (event.type === 'keyup' || !isPasteKey(event)));
if (terminal.textarea !== undefined) {
  new TextField({ field: terminal.textarea, container: element('terminal'), type: (text) => terminal.input(text, true) });
  terminal.textarea.addEventListener('blur', () => tabExit.left());
}
giveFocusBackAfterClicks({
  root: document,
  controls: [element('screen-reader'), element('show-picture'), /** @type {HTMLElement} */ (element('help').querySelector('summary'))],
  focus: () => terminal.focus(),
});
const output = new OutputQueue(terminal);
followVisualViewport(terminal);
const announcer = new Announcer({
  terminal,
  control: /** @type {HTMLInputElement} */ (element('screen-reader')),
  region: element('announcements'),
  whenShown: (action) => output.whenShown(action),
});

/** @type {import('./startup.js').Loaded | null} */
let loaded = null;
/** @type {ConsoleSession | null} */
let session = null;
/** The lines that Up recalls, kept from one console and one visit to the
 * next: once the console's rules are loaded. @type {StoredHistory | null} */
let storedHistory = null;

function startConsole() {
  if (loaded === null) return;
  if (session !== null) {
    session.worker.terminate();
    // The frames of the last console may have left the terminal in any
    // mode: a soft reset and the normal screen, the scrollback kept.
    const alternate = terminal.buffer.active.type === 'alternate';
    output.show(alternate ? '\x1b[!p\x1b[?1049l' : '\x1b[!p');
  }
  storedHistory ??= new StoredHistory({ storage: localStore(), rules: loaded.rules.history });
  // The first console's worker is already running; each later one starts here.
  const worker = session === null ? loaded.first : new ConsoleWorker(loaded.build);
  session = new ConsoleSession({ terminal, output, announcer, statusLine, picture, loaded, worker, history: storedHistory });
  statusLine.say(updates.notice);
  return session;
}

/** The link to the session of the console that runs, and its lines. */
function sessionLink() {
  const lines = session?.typedLines() ?? '';
  return { made: linkTo(location.href, lines), lines };
}

/** Says `notice` on the status line, before the notice of a new version. */
function say(/** @type {string} */ notice) {
  statusLine.say(updates.notice === '' ? notice : `${notice} ${updates.notice}`);
}

const linkOffer = new LinkOffer({
  panel: element('link-offer'),
  notice: element('link-offer-notice'),
  lines: element('link-offer-lines'),
  replayButton: element('link-replay'),
  ignoreButton: element('link-ignore'),
});

/** Offers the lines of a session's link, or says why there are none, and
 * takes the fragment out of the address at once, so that a reload does not
 * offer them again. Nothing is typed until the visitor presses "Rejouer". */
function offerLink(/** @type {NonNullable<typeof fragment>} */ read) {
  history.replaceState(history.state, '', withoutFragment(location.href));
  if ('tooLong' in read || read.malformed || read.lines === 0) {
    say(fragmentNotice(read));
    return;
  }
  linkOffer.show(read, () => void replayLink(read), () => {
    say(fragmentNotice(read, true));
    terminal.focus();
  });
}

/** Types a link's lines into the console as a paste, once its banner is
 * shown: into a fresh one where the console has ended. */
async function replayLink(/** @type {{malformed: false, text: string, lines: number, dropped: number}} */ read) {
  if (session === null) return;
  if (session.ended) startConsole();
  const current = /** @type {ConsoleSession} */ (session);
  terminal.focus();
  await current.bannerShown;
  if (session !== current || current.ended) return;
  terminal.paste(read.text);
  say(fragmentNotice(read));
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
terminal.onResize(({ cols }) => session?.resized(cols));

/** Fits the terminal to its room. A line being edited is taken off the
 * screen first, once the terminal has shown what came before, and drawn
 * again at the new size: no row of it drawn by the old size is left. */
function fitTerminal() {
  const size = fit.proposeDimensions();
  if (size === undefined || (size.cols === terminal.cols && size.rows === terminal.rows)) return;
  const takeOff = session?.takeLineOff() ?? '';
  if (takeOff === '') {
    fit.fit();
    return;
  }
  output.show(takeOff, () => {
    fit.fit();
    // The line comes back even when the room took its old size again.
    session?.resized(terminal.cols);
  });
}
new ResizeObserver(fitTerminal).observe(element('terminal'));
keepHelpRoom({
  help: /** @type {HTMLDetailsElement} */ (element('help')),
  box: element('terminal'),
  rowHeight: () => (terminal.element?.querySelector('.xterm-screen')?.getBoundingClientRect().height ?? 0) / terminal.rows,
  watched: [document.documentElement, /** @type {HTMLElement} */ (document.querySelector('header'))],
});

/** Whether a save is on its way: a click meanwhile saves nothing more. */
let saving = false;
element('save-output').addEventListener('click', async (event) => {
  if (session === null) return;
  terminal.focus();
  // The second click of a double click (its `detail` counts the clicks),
  // or a click before the last save has been handed to the browser.
  if (event.detail > 1 || saving) return;
  saving = true;
  try {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await session.output());
    link.download = kOutputFileName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
  } finally {
    saving = false;
  }
});

element('session-link').addEventListener('click', async () => {
  const { made, lines } = sessionLink();
  // The copy comes first, inside the click, as the clipboard wants.
  const copied = 'link' in made && (await copyText(made.link));
  statusLine.say(linkNotice(made, lineCount(lines), copied));
  terminal.focus();
});

element('forget-history').addEventListener('click', () => {
  if (storedHistory === null) return;
  storedHistory.forget();
  session?.forgetHistory();
  statusLine.say(kForgotten);
  terminal.focus();
});

window.terminal = terminal;
window.belvrand = pageApi({
  terminal,
  output,
  picture,
  session: () => session,
  build: () => loaded?.build ?? null,
  sessionLink: () => {
    const { made } = sessionLink();
    return 'link' in made ? made.link : null;
  },
});

/** The page as an app, once the first console shows its banner, so that
 * nothing of it takes a round trip from what the banner needs: its
 * manifest, and its service worker, which fetches every file again. */
function becomeApp() {
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.append(manifest);
  void updates.start();
}

try {
  loaded = await loadConsole(location, window.belvrandStarted);
  statusLine.progress = loaded.rules.progress;
  const first = startConsole();
  if (fragment !== null) offerLink(fragment);
  // Focused once the banner is shown: the focus lays the page out again,
  // and the banner does not wait for it.
  void first?.bannerShown.then(() => {
    terminal.focus();
    becomeApp();
  });
} catch (error) {
  if (!(error instanceof Refusal)) throw error;
  statusLine.say(error.message);
  becomeApp();
}
