// window.belvrand: what tests and pages that embed the console may read of
// it and do with it, without reaching into the page's modules or its
// terminal. window.terminal stays the page's xterm.js terminal, for pages
// that embed the console.

/**
 * @typedef {object} PageState
 * @property {import('@xterm/xterm').Terminal} terminal
 * @property {import('./output_queue.js').OutputQueue} output
 * @property {import('./matrix_picture.js').MatrixPicture} picture
 * @property {() => import('./session.js').ConsoleSession | null} session the console, once loaded
 * @property {() => import('../common/protocol.js').Build | null} build
 * @property {() => string | null} sessionLink the session's link, or null
 *   when too long for one
 */

/** The text of the buffer's row `y`, its trailing blanks left out. */
function rowText(/** @type {import('@xterm/xterm').IBuffer} */ buffer, /** @type {number} */ y) {
  return buffer.getLine(y)?.translateToString(true) ?? '';
}

/** The object that the page sets as window.belvrand. */
export function pageApi(/** @type {PageState} */ page) {
  const { terminal } = page;
  return {
    /** The build of the console that runs: "jspi" or "asyncify", or null
     * before a console starts. */
    get build() {
      return page.build();
    },

    /** "loading" until a console starts, "reading" while it waits for the
     * line being typed, "running" while it is busy, and "ended" once its
     * end is on the screen (Enter then starts a fresh one). */
    get state() {
      const session = page.session();
      if (session === null) return 'loading';
      if (session.ended) return session.restartable ? 'ended' : 'running';
      return session.reading ? 'reading' : 'running';
    },

    /** How many bytes the saved output holds now. */
    get outputSize() {
      return page.session()?.outputSize ?? 0;
    },

    /** The saved output, as the save button gives it: a Promise of a Blob,
     * or of null before a console starts. */
    output: () => page.session()?.output() ?? Promise.resolve(null),

    /** The last frame of a matrix run shown, a copy of its 256 bytes, or
     * null before any. */
    lastFrame: () => page.picture.lastFrame(),

    /** The terminal's screen, its last `rows.length` rows of the buffer: the
     * rows' text, the cursor's column `x` and row `y` in it, its width, and
     * how many rows the view is scrolled back from it. */
    screen() {
      const buffer = terminal.buffer.active;
      const rows = Array.from({ length: terminal.rows }, (_, y) => rowText(buffer, buffer.baseY + y));
      return {
        rows,
        x: buffer.cursorX,
        y: buffer.cursorY,
        columns: terminal.cols,
        scrolledBack: buffer.baseY - buffer.viewportY,
      };
    },

    /** The box that the terminal's rows are drawn in, in CSS pixels. */
    screenBox() {
      const drawn = terminal.element?.querySelector('.xterm-screen') ?? terminal.element;
      if (!drawn) throw new Error("le terminal n'est pas dans la page");
      return drawn.getBoundingClientRect().toJSON();
    },

    /** Every row of the buffer, scrollback included, from its top down to
     * the cursor's row, that row left out. */
    transcript() {
      const buffer = terminal.buffer.active;
      return Array.from({ length: buffer.baseY + buffer.cursorY }, (_, y) => rowText(buffer, y));
    },

    /** Scrolls the view by `rows` rows, back when negative. */
    scroll: (/** @type {number} */ rows) => terminal.scrollLines(rows),

    /** The link that the button "Lien de la session" copies: the page's
     * address with, in its fragment, the lines typed since the console
     * started (session_link.js); null when they are too long for a
     * link. */
    sessionLink: () => page.sessionLink(),

    /** Types `text` as keys typed at the terminal. */
    type: (/** @type {string} */ text) => terminal.input(text, true),

    /** Pastes `text` as the browser's paste does. */
    paste: (/** @type {string} */ text) => terminal.paste(text),

    /** Calls `listener` each time the terminal has parsed what it was
     * handed; returns the function that stops it. */
    onShown(/** @type {() => void} */ listener) {
      const subscription = terminal.onWriteParsed(listener);
      return () => subscription.dispose();
    },

    /** Holds the terminal from taking any more output, as a terminal slow to
     * show it would; returns the function that lets it go on. */
    holdOutput: () => page.output.hold(),

    /** How long, in ms, the terminal has had nothing to parse since the
     * page began. */
    get terminalIdle() {
      return page.output.idleTime();
    },

    /** The element that takes the keys, which has the focus while the
     * terminal has it. */
    get keyboardInput() {
      return terminal.textarea ?? null;
    },

    /** Whether the terminal keeps a text tree of its screen for a screen
     * reader ("Lecteur d'écran"). */
    get screenReaderMode() {
      return terminal.options.screenReaderMode ?? false;
    },
  };
}

/** @typedef {ReturnType<typeof pageApi>} PageApi */
