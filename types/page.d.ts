// What the page sets on its window (web/page/page.js), for the page's modules and
// for the tests' scripts that run in it.
import type { Terminal } from '@xterm/xterm';
import type { PageApi } from '../web/page/page_api.js';
import type { Started } from '../web/page/startup.js';

declare global {
  interface Window {
    /** The console, for tests and pages that embed it (web/page/page_api.js). */
    belvrand: PageApi;
    /** The page's xterm.js terminal, for pages that embed the console. */
    terminal: Terminal;
    /** The first console's worker and the rules, started by the page's
     * first script (web/page/start.js) for page.js to take. */
    belvrandStarted?: Started;
    /** The browser's Trusted Types, where it has them. */
    trustedTypes?: TrustedTypePolicyFactory;
  }

  /** What the page uses of Trusted Types, which TypeScript's DOM lacks. */
  interface TrustedScriptURL {
    readonly trustedScriptUrl: never;
  }
  interface TrustedTypePolicy {
    createScriptURL(input: string): TrustedScriptURL;
  }
  interface TrustedTypePolicyFactory {
    createPolicy(name: string, rules: { createScriptURL?: (input: string) => string }): TrustedTypePolicy;
  }
}

export {};
