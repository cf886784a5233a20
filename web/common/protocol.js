// What the page, the console's worker and the service worker say to each
// other: every message, named once here with its fields, and the one way
// each side takes them in, dispatch(), for which a message of a type it
// does not know is an error. Every thread imports this module.
//
// The page starts the worker with the build named in the worker's address
// (workerAddress()), so that it needs no message to begin, and none waits
// for the page's thread, which may be busy with its terminal. The worker
// fetches that build's program itself, says `loaded` once it is compiled (or
// `not-loaded`, and why), and runs it at once: a console can print its banner
// while the page's terminal is still on its way. The page then hands it what
// is typed. A line goes as soon as its Enter is typed, whether the console is
// reading or busy: `lines` carries every whole line typed since the last,
// each with its "\n", and `end` follows a Ctrl-D on an empty line. The worker
// keeps them and hands the program one line a read, as a terminal does, so
// a paste of many lines costs no round trip a line. Where the program takes
// a line, the worker marks its output (`out`'s `reads`), and the page draws
// that line's echo there, once the output before it is on the screen; `read`
// says that the program waits and nothing typed is left, and the page then
// edits the next line in place, unless the program has taken a line since.
//
// The worker posts the program's output as the terminal shows it, in `out`
// messages, and the page acknowledges each with `ack` once the terminal has
// shown it: the program waits while too much is unshown, so the page never
// holds more than its terminal can show soon.

/** The console's two builds: JSPI's, and the asyncified one. */
/** @typedef {'jspi' | 'asyncify'} Build */

/** Each build's program, a file at the top of the page's folder.
 * @type {Record<Build, string>} */
export const kProgramFiles = { jspi: 'belvrand.wasm', asyncify: 'belvrand-asyncify.wasm' };

/** The address of the console's worker of `build`, in the page's folder
 * `base`: the script, with the build in its query. Static hosts and the
 * service worker ignore the query. */
export function workerAddress(/** @type {string} */ base, /** @type {Build} */ build) {
  const address = new URL('worker/worker.js', base);
  address.searchParams.set('build', build);
  return address;
}

/** The build that the worker's address names, or null if none it knows. */
export function workerBuild(/** @type {string} */ address) {
  const build = new URL(address).searchParams.get('build');
  return build !== null && Object.hasOwn(kProgramFiles, build) ? /** @type {Build} */ (build) : null;
}

/**
 * Page to worker:
 * @typedef {{type: 'lines', bytes: Uint8Array}} LinesMessage
 *   whole lines typed, each ending in "\n"
 * @typedef {{type: 'end'}} EndMessage
 *   the end of input (Ctrl-D on an empty line)
 * @typedef {{type: 'interrupt'}} InterruptMessage
 *   Ctrl-C while the console is not reading: the first during a matrix run
 *   asks it to stop, a second before it stops ends the program; the lines
 *   typed and not yet read are dropped, and `dropped` answers
 * @typedef {{type: 'ack', size: number, window: number}} AckMessage
 *   the terminal has shown `size` bytes of output; `window` is how much the
 *   program may have unshown from now on
 * @typedef {{type: 'save'}} SaveMessage
 *   asks for the saved output, which `saved` brings
 * @typedef {LinesMessage | EndMessage | InterruptMessage | AckMessage
 *   | SaveMessage} ToWorker
 */

/**
 * Worker to page:
 * @typedef {{type: 'loaded'}} LoadedMessage
 *   the program is fetched and compiled, and starts
 * @typedef {{type: 'not-loaded', file: string, missing: boolean, error: string}} NotLoadedMessage
 *   the program `file` could not be fetched or compiled: `missing` when the
 *   server has no such file, `error` says what went wrong
 * @typedef {{type: 'out', shown: Uint8Array, kept: number, reads: number[],
 *   frames?: number, frame?: Uint8Array}} OutMessage
 *   output bytes as a terminal shows them ("\n" after "\r"), `kept` the size
 *   of the saved output, `reads` the offsets in `shown` where the program
 *   took the next line typed, in order; during a matrix run, `frames` (whole
 *   frames written so far) and `frame` (the last of them, 256 bytes) when
 *   one ended
 * @typedef {{type: 'err', shown: Uint8Array}} ErrMessage
 *   bytes written to standard error, as shown
 * @typedef {{type: 'read', begun: number}} ReadMessage
 *   the program waits for a line, and every line typed is read: it has taken
 *   `begun` lines (the end of input counting as one), as many as the marks
 *   of `out` so far. The page acts on it once the output before it is
 *   shown, and by then it may have read later lines: their marks, counted
 *   against `begun`, tell it that this wait is over
 * @typedef {{type: 'dropped'}} DroppedMessage
 *   the answer to `interrupt`, after the marks of every line read before it:
 *   the rest typed ahead is gone
 * @typedef {{type: 'run-begins', total: number}} RunBeginsMessage
 *   a matrix run of `total` frames begins; its `out` messages hold its frames
 *   and nothing else
 * @typedef {{type: 'run-ends', frames: number, total: number}} RunEndsMessage
 *   the run has ended after `frames` of its `total` frames
 * @typedef {{type: 'cut', limit: number}} CutMessage
 *   the saved output has reached `limit` bytes, where it stops
 * @typedef {{type: 'saved', blob: Blob}} SavedMessage
 *   the saved output
 * @typedef {{type: 'exit', status: number, interrupted?: boolean, error?: string}} ExitMessage
 *   the program has ended with `status`; `interrupted` after a second Ctrl-C
 *   in a run, `error` when it failed to run
 * @typedef {LoadedMessage | NotLoadedMessage | OutMessage | ErrMessage | ReadMessage
 *   | DroppedMessage | RunBeginsMessage | RunEndsMessage | CutMessage | SavedMessage
 *   | ExitMessage} ToPage
 */

/**
 * What the page hears of a console's worker: what the worker says, and
 * `failed`, the browser's error event on the Worker, which the page's
 * side of the worker (page/console_worker.js) hands on as a message.
 * @typedef {{type: 'failed', error: string}} FailedMessage
 *   the worker's script could not be loaded, or threw
 * @typedef {ToPage | FailedMessage} FromWorker
 * What a console takes of its worker: all but `loaded`, which only the
 * page's start waits for.
 * @typedef {Exclude<FromWorker, LoadedMessage>} ConsoleMessage
 */

/**
 * The page and its service worker: the page asks which version it runs, and
 * the service worker answers with that version, `page`, and the newest
 * ready, `newest`. Each side takes the other's messages with dispatch()
 * too: the build bundles this module into the service worker.
 * @typedef {{type: 'version'}} VersionQuestion
 * @typedef {{type: 'version', page: string, newest: string}} VersionAnswer
 * @typedef {VersionQuestion} ToServiceWorker
 * @typedef {VersionAnswer} FromServiceWorker
 */

/**
 * A handler for each type of the messages `M`.
 * @template {{type: string}} M
 * @typedef {{[T in M['type']]: (message: Extract<M, {type: T}>) => void}} Handlers
 */

/**
 * Hands `message` to the handler of its type. A message of any other type
 * is a fault of the side that sent it, and throws.
 * @template {{type: string}} M
 * @param {M} message
 * @param {Handlers<M>} handlers
 */
export function dispatch(message, handlers) {
  const type = message?.type;
  if (typeof type !== 'string' || !Object.hasOwn(handlers, type)) {
    throw new Error(`message inconnu : ${JSON.stringify(type ?? message)}`);
  }
  /** @type {(message: M) => void} */ (handlers[/** @type {M['type']} */ (type)])(message);
}

/** Where a thread posts its messages: the page's Worker object, or the
 * worker's own global scope.
 * @typedef {{postMessage(message: unknown, transfer: Transferable[]): void}} Port */

/**
 * Posts `message` to the console's worker.
 * @param {Port} worker
 * @param {ToWorker} message
 * @param {Transferable[]} [transfer] what moves to the worker instead of being copied
 */
export function toWorker(worker, message, transfer = []) {
  worker.postMessage(message, transfer);
}

/**
 * Posts `message` to the page, from the worker's global scope `scope`.
 * @param {Port} scope
 * @param {ToPage} message
 * @param {Transferable[]} [transfer] what moves to the page instead of being copied
 */
export function toPage(scope, message, transfer = []) {
  scope.postMessage(message, transfer);
}
