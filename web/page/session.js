// One console at the page: it routes its worker's messages to the page's
// parts, hands the worker what is typed (input/typing.js), and ends with a
// notice, after which Enter starts a fresh one. What the console answers
// goes to the terminal through answer_flow.js; besides, a run's status
// line, the history's lines (stored_history.js) and the save button's
// output are kept here.

import { toWorker } from '../common/protocol.js';
import { Typing } from './input/typing.js';
import { AnswerFlow, kCancel } from './answer_flow.js';

/** The grey of the page's notices in the terminal, set apart from the
 * console's output and as readable on its background as text must be: 7:1,
 * where the terminal's dim grey gives 4:1. */
const kNoticeColour = '\x1b[38;2;160;160;160m';

/** The name of the file that the save button downloads: the output's bytes. */
export const kOutputFileName = 'belvrand-output.bin';

/** The status line's notice once the saved output has reached `limit`
 * bytes, where it stops. */
export function cutNotice(/** @type {number} */ limit) {
  return `Plus de ${limit / 1048576} Mio de sortie : le fichier enregistré sera coupé à cette taille.`;
}

/**
 * What a console needs of the page.
 * @typedef {object} PageParts
 * @property {import('@xterm/xterm').Terminal} terminal
 * @property {import('./output_queue.js').OutputQueue} output
 * @property {import('./screen_reader.js').Announcer} announcer
 * @property {import('./status_line.js').StatusLine} statusLine
 * @property {import('./matrix_picture.js').MatrixPicture} picture
 * @property {import('./startup.js').Loaded} loaded the console loaded
 * @property {import('./console_worker.js').ConsoleWorker} worker its worker,
 *   started with the build loaded
 * @property {import('./stored_history.js').StoredHistory} history the lines
 *   kept from one console to the next
 */

export class ConsoleSession {
  constructor(/** @type {PageParts} */ page) {
    this.page = page;
    /** Bytes written, as far as the worker keeps them. */
    this.outputSize = 0;
    /** @type {((blob: Blob) => void)[]} what to do with each saved output asked for */
    this.savesAsked = [];
    this.typing = new Typing({
      columns: page.terminal.cols,
      rules: page.loaded.rules.line,
      history: page.history.lines(),
      edited: (key, result, editor) => page.announcer.edited(key, result, editor),
    });
    this.answers = new AnswerFlow({
      output: page.output,
      announcer: page.announcer,
      typing: this.typing,
      column: () => this.column(),
      keep: (lines) => page.history.add(lines),
      acknowledge: (size, window) => toWorker(this.worker, { type: 'ack', size, window }),
      frameShown: (frames, frame) => {
        page.statusLine.shown(frames);
        page.picture.take(frame);
      },
    });
    this.encoder = new TextEncoder();
    /** @type {() => void} */
    this.showedBanner = () => {};
    /** Resolves once the console first waits for a line, its banner on the
     * screen, or once it has ended without. */
    this.bannerShown = new Promise((resolve) => {
      this.showedBanner = () => resolve(undefined);
    });
    this.ended = false;
    /** The end is on the screen: Enter starts anew. */
    this.restartable = false;
    this.worker = page.worker.worker;
    page.worker.listen(this.handlers);
  }

  /** Whether the console reads the line being typed. */
  get reading() {
    return !this.ended && this.typing.live;
  }

  /** @type {import('../common/protocol.js').Handlers<import('../common/protocol.js').ConsoleMessage>} */
  handlers = {
    // A fresh console whose program went missing since the page's start.
    'not-loaded': ({ error }) => this.finish({ type: 'exit', status: -1, error }),
    // The worker's script could not be loaded, or threw.
    failed: ({ error }) => this.finish({ type: 'exit', status: -1, error }),
    saved: ({ blob }) => this.savesAsked.shift()?.(blob),
    out: (message) => {
      if (this.ended) return;
      this.outputSize = message.kept;
      this.answers.take(message);
    },
    err: ({ shown }) => {
      if (this.ended) return;
      this.page.announcer.error(shown);
      this.page.output.show(shown);
    },
    read: ({ begun }) => {
      if (this.ended) return;
      this.page.announcer.answered();
      this.page.output.whenShown(() => {
        if (this.ended) return undefined;
        this.showedBanner();
        // Lines typed since may have been read meanwhile: the console then
        // waits no longer, and says so again when it does.
        const draw = this.typing.beginLine(this.column(), begun);
        return draw === null ? undefined : kCancel + draw;
      });
    },
    dropped: () => {
      if (this.ended) return;
      this.typing.dropped();
      this.page.output.whenShown(() => (this.ended ? undefined : this.send(this.typing.resume())));
    },
    'run-begins': ({ total }) => {
      if (this.ended) return;
      this.page.announcer.runBegins();
      this.page.output.whenShown(() => this.page.statusLine.runBegins(total));
    },
    'run-ends': (message) => {
      if (this.ended) return;
      this.page.announcer.runEnds(message);
      // The frames may leave the terminal inside an escape sequence, which
      // would swallow the start of the answer after the run.
      this.page.output.show(kCancel);
      this.page.output.whenShown(() => this.page.statusLine.runEnds());
    },
    cut: ({ limit }) => {
      if (this.ended) return;
      this.page.statusLine.say(cutNotice(limit));
    },
    exit: (message) => this.finish(message),
  };

  /** The terminal cursor's column, where a line drawn now begins. */
  column() {
    return this.page.terminal.buffer.active.cursorX;
  }

  /** Takes what the terminal sends. */
  type(/** @type {string} */ data) {
    if (this.ended) return;
    const draw = this.send(this.typing.type(data));
    if (draw !== '') this.page.output.show(draw);
  }

  /** Hands the worker the lines, the end of input and the interrupts that
   * keys typed ask for; returns what they draw. */
  send(/** @type {import('./input/typing.js').Typed} */ typed) {
    if (typed.lines !== '') {
      const bytes = this.encoder.encode(typed.lines);
      toWorker(this.worker, { type: 'lines', bytes }, [bytes.buffer]);
    }
    if (typed.end) toWorker(this.worker, { type: 'end' });
    for (let i = 0; i < typed.interrupts; i += 1) toWorker(this.worker, { type: 'interrupt' });
    return typed.draw;
  }

  /** The lines typed since the console started, each with its "\n",
   * without those that Ctrl-C dropped before the console read them. */
  typedLines() {
    return this.typing.typedLines;
  }

  /** The bytes written since the console started, as a Blob, from the
   * worker, which keeps them. */
  output() {
    return new Promise((resolve) => {
      this.savesAsked.push(resolve);
      toWorker(this.worker, { type: 'save' });
    });
  }

  /** Up recalls no line read before: the history has been forgotten. */
  forgetHistory() {
    this.typing.recall([]);
  }

  /** Before the terminal takes another size: returns what takes the line
   * being edited off the screen, or ''. */
  takeLineOff() {
    return this.ended ? '' : this.typing.takeOff();
  }

  /** The terminal is now `columns` wide. */
  resized(/** @type {number} */ columns) {
    const draw = this.send(this.typing.resized(columns));
    if (draw !== '') this.page.output.show(draw);
  }

  finish(/** @type {import('../common/protocol.js').ExitMessage} */ { status, interrupted, error }) {
    if (this.ended) return;
    this.ended = true;
    this.showedBanner();
    this.page.announcer.answered();
    // The worker stays until the next console, for the save button.
    let notice;
    if (error !== undefined) {
      notice = `La console s'est arrêtée sur une erreur : ${error}`;
    } else if (interrupted) {
      notice = `La console a été interrompue par Ctrl-C (statut ${status}).`;
    } else {
      notice = `La console s'est terminée (statut ${status}).`;
    }
    this.page.output.whenShown(() => {
      // A second Ctrl-C ends the console inside its run.
      this.page.statusLine.runEnds();
      this.restartable = true;
      this.page.statusLine.say(`${notice} Appuyez sur Entrée pour lancer une nouvelle console.`);
      const lineStart = this.column() === 0 ? '' : '\r\n';
      return `${lineStart}${kNoticeColour}[${notice} Entrée : nouvelle console.]\x1b[0m\r\n`;
    });
  }
}
