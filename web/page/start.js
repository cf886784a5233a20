// The page's first script, which the build writes into index.html itself so
// that it runs before any other file has come: it starts the first console's
// worker, which fetches its program and runs it, and fetches and compiles
// the rules, while the terminal's code (page.js, with xterm.js) is still on
// its way, and leaves them to page.js in window.belvrandStarted. Where the
// browser can run no build, it starts nothing, and page.js says why.

import { startLoading } from './startup.js';

try {
  window.belvrandStarted = startLoading(location);
} catch {
  // page.js decides again, and says what the browser lacks.
}
