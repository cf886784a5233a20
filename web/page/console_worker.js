// A console's worker (worker/worker.js), started with its build in its
// address: it fetches that build's program and runs it at once, so the first
// console can print its banner while the terminal's code is still on its
// way. What it says before the page listens is kept, and handed over in
// order once it does.

import { workerAddress } from '../common/protocol.js';
import { scriptUrl } from './script_url.js';

/** @typedef {import('../common/protocol.js').ToPage} ToPage */
/** @typedef {import('../common/protocol.js').Build} Build */

export class ConsoleWorker {
  constructor(/** @type {Build} */ build) {
    this.build = build;
    // Resolved against the page itself, as the first worker starts from a
    // script that the build writes into index.html, whose own address is
    // the page's.
    this.worker = new Worker(scriptUrl(workerAddress(document.baseURI, build)), { type: 'module' });
    /** @type {ToPage[]} what it said before anyone listened */
    this.early = [];
    /** @type {(message: ToPage) => void} */
    this.listener = (message) => {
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
    this.settle = settle;
    // Only the page's start awaits it; a later console's failure is its exit.
    this.loaded.catch(() => {});
    this.worker.onmessage = ({ data }) => this.heard(data);
    // A script that fails to load or throws ends the console as a failed run.
    this.worker.onerror = (event) => this.heard({ type: 'exit', status: -1, error: event.message });
  }

  heard(/** @type {ToPage} */ message) {
    if (message.type === 'loaded') this.settle.resolve();
    if (message.type === 'not-loaded') {
      this.settle.reject(Object.assign(new Error(message.error), { missingFile: message.missing ? message.file : null }));
    }
    this.listener(message);
  }

  /** Hands `listener` every message, those said so far first. */
  listen(/** @type {(message: ToPage) => void} */ listener) {
    this.listener = listener;
    for (const message of this.early.splice(0)) listener(message);
  }
}
