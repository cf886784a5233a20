// The page kept by the browser: its service worker (service_worker.js),
// registered at each visit, keeps the page's files so that later visits
// need no network, and at each visit the page asks it for a new version in
// the background. A new version takes over the next visits; this page goes
// on with its own, and the status line says that a reload takes the new
// one. Where the browser has no service worker or refuses one (an insecure
// origin, a private window), the page runs as it always has and says
// nothing of it.

import { dispatch } from '../common/protocol.js';
import { scriptUrl } from './script_url.js';

export const kUpdateReady = 'Nouvelle version prête : rechargez la page.';

/** The browser's service workers for this page, or null where there are
 * none: reading navigator.serviceWorker throws where they are denied. */
function serviceWorkers() {
  try {
    return navigator.serviceWorker ?? null;
  } catch {
    return null;
  }
}

export class Updates {
  /** `say` puts a notice in the status line. */
  constructor(/** @type {(notice: string) => void} */ say) {
    this.say = say;
    /** The notice of a new version ready, once there is one, else ''. */
    this.notice = '';
  }

  /** Registers the service worker, and asks for a new version. Resolves
   * once done or refused; never rejects. */
  async start() {
    const container = serviceWorkers();
    if (container === null) return;
    try {
      container.addEventListener('message', ({ data }) => this.heard(data));
      // A new version has taken over, and answers for this page from now on.
      container.addEventListener('controllerchange', () => this.ask(container));
      container.startMessages();
      this.ask(container);
      const registration = await container.register(scriptUrl('service_worker.js'), { scope: './', updateViaCache: 'none' });
      // A first registration has just fetched the newest; a later one has
      // fetched nothing.
      if (registration.active !== null) await registration.update();
    } catch {
      // Refused, or no network to look for a new version: the page goes on.
    }
  }

  /** Asks the service worker of this page which version it runs. */
  ask(/** @type {ServiceWorkerContainer} */ container) {
    /** @type {import('../common/protocol.js').ToServiceWorker} */
    const question = { type: 'version' };
    container.controller?.postMessage(question);
  }

  /** Takes what the service worker says. */
  heard(/** @type {import('../common/protocol.js').FromServiceWorker} */ data) {
    dispatch(data, this.handlers);
  }

  /** @type {import('../common/protocol.js').Handlers<import('../common/protocol.js').FromServiceWorker>} */
  handlers = {
    version: ({ page, newest }) => {
      if (this.notice !== '' || page === newest) return;
      this.notice = kUpdateReady;
      this.say(kUpdateReady);
    },
  };
}
