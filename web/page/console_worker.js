// A console's worker (worker/worker.js), started with its build in its
// address: it fetches that build's program and runs it at once, so the first
// console can print its banner while the terminal's code is still on its
// way. Its messages go through the protocol's dispatch(): `loaded` is the
// page's start's to wait for, and the console takes the others, those said
// before it listens kept and handed over in order once it does.

import { dispatch, workerAddress } from '../common/protocol.js';
import { scriptUrl } from './script_url.js';

/** @typedef {import('../common/protocol.js').FromWorker} FromWorker */
/** @typedef {import('../common/protocol.js').ConsoleMessage} ConsoleMessage */
/** @typedef {import('../common/protocol.js').Build} Build */

/** What a worker's script that did not start says. */
const kNotStarted = "le script de la console n'a pas démarré";

export class ConsoleWorker {
  constructor(/** @type {Build} */ build) {
    this.build = build;
    // Resolved against the page itself, as the first worker starts from a
    // script that the build writes into index.html, whose own address is
    // the page's.
    this.worker = new Worker(scriptUrl(workerAddress(document.baseURI, build)), { type: 'module' });
    /** @type {ConsoleMessage[]} what it said before anyone listened */
    this.early = [];
    /** Hands a message on to the console: kept until it listens.
     * @type {(message: ConsoleMessage) => void} */
    this.handOn = (message) => {
      this.early.push(message);
    };
    /** @type {{resolve: () => void, reject: (error: Error) => void}} */
    const settle = { resolve: () => {}, reject: () => {} };
    /** Resolves once the program is compiled; rejects with an error whose
     * `missingFile` names the program when the server has no such file. */
    this.loaded = new Promise((resolve, reject) => {
      settle.resolve = () => resolve(undefined);
      settle.reject = reject;
    });
    // Only the page's start awaits it; a later console's failure is its exit.
    this.loaded.catch(() => {});
    const handOn = (/** @type {ConsoleMessage} */ message) => this.handOn(message);
    /** Every message of the worker: `loaded` settles this.loaded, and the
     * console takes the others, `not-loaded` too.
     * @type {import('../common/protocol.js').Handlers<FromWorker>} */
    this.handlers = {
      loaded: () => settle.resolve(),
      'not-loaded': (message) => {
        settle.reject(Object.assign(new Error(message.error), { missingFile: message.missing ? message.file : null }));
        handOn(message);
      },
      // A script that cannot start fails the start too, which would
      // otherwise wait for its program for ever.
      failed: (message) => {
        settle.reject(Object.assign(new Error(message.error), { scriptFailed: true }));
        handOn(message);
      },
      out: handOn,
      err: handOn,
      read: handOn,
      dropped: handOn,
      'run-begins': handOn,
      'run-ends': handOn,
      cut: handOn,
      saved: handOn,
      exit: handOn,
    };
    this.worker.onmessage = ({ data }) => dispatch(data, this.handlers);
    // A script that fails to load or throws ends the console as a failed run.
    // A module worker's script that does not load says nothing of why.
    this.worker.onerror = (event) =>
      dispatch({ type: 'failed', error: event.message || kNotStarted }, this.handlers);
  }

  /** Hands the console's `handlers` every message but `loaded`, those said
   * so far first. */
  listen(/** @type {import('../common/protocol.js').Handlers<ConsoleMessage>} */ handlers) {
    this.handOn = (message) => dispatch(message, handlers);
    for (const message of this.early.splice(0)) this.handOn(message);
  }
}
