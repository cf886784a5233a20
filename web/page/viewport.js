// The page within what the window shows: an on-screen keyboard covers the
// bottom of the window without resizing it in most mobile browsers, so the
// page takes the height of the visual viewport instead, and the line being
// typed stays in view above the keyboard.

/** Sizes the page to the visual viewport, and keeps `terminal`'s cursor row
 * on the screen when the viewport shrinks. */
export function followVisualViewport(/** @type {import('@xterm/xterm').Terminal} */ terminal) {
  const viewport = window.visualViewport;
  if (!viewport) return;
  const root = document.documentElement;
  let height = viewport.height * viewport.scale;
  let shrunk = false;

  const follow = () => {
    // A pinch zoom shrinks the visual viewport by its scale, and leaves the
    // page as it is: only what a keyboard covers is taken off.
    const now = viewport.height * viewport.scale;
    if (Math.abs(now - window.innerHeight) < 1) {
      root.style.removeProperty('--page-height');
    } else {
      root.style.setProperty('--page-height', `${now}px`);
    }
    // Some browsers scroll the page up to show the focused input instead;
    // a zoomed page is the user's to scroll.
    if (viewport.scale === 1 && window.scrollY !== 0) window.scrollTo(0, 0);
    if (now < height - 1) {
      shrunk = true;
      terminal.scrollToBottom();
    }
    height = now;
  };
  viewport.addEventListener('resize', follow);
  viewport.addEventListener('scroll', follow);
  // The terminal has fewer rows once it is fitted to the smaller page; the
  // cursor's row is kept, but the view may have been scrolled back.
  terminal.onResize(() => {
    if (!shrunk) return;
    shrunk = false;
    terminal.scrollToBottom();
  });
}
