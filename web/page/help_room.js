// The open help within what the window leaves it: a box of the header that
// scrolls within itself, at most the stylesheet's share of the window, and
// lower where the terminal would be left fewer than kTerminalRows rows, as on
// a phone's screen, whose header already takes a third of it.

/** The rows that the terminal keeps beside the open help. */
const kTerminalRows = 8;
/** The lines of text that the open help keeps however small the window. */
const kHelpLines = 3;

/**
 * Keeps `help` (the details element) at a height that leaves the terminal,
 * in its element `box`, `kTerminalRows` rows of `rowHeight()` pixels,
 * whenever the help opens or the page changes its size.
 * @param {{help: HTMLDetailsElement, box: HTMLElement, rowHeight: () => number, watched: Element[]}} parts
 *   `watched`: the elements whose size changes the terminal's room
 */
export function keepHelpRoom({ help, box, rowHeight, watched }) {
  const fit = () => {
    help.style.removeProperty('max-height');
    const row = rowHeight();
    if (!help.open || !(row > 0)) return;
    // The room that the terminal is fitted to: its element's content box.
    const short = Math.ceil(kTerminalRows * row) + 1 - parseFloat(getComputedStyle(box).height);
    if (short <= 0) return;
    const line = parseFloat(getComputedStyle(help).lineHeight) || row;
    help.style.maxHeight = `${Math.max(kHelpLines * line, help.getBoundingClientRect().height - short)}px`;
  };
  // A frame later: a change of size made inside a ResizeObserver's callback
  // would be a loop of its own.
  let planned = 0;
  const plan = () => {
    if (planned === 0) {
      planned = requestAnimationFrame(() => {
        planned = 0;
        fit();
      });
    }
  };
  help.addEventListener('toggle', fit);
  const observer = new ResizeObserver(plan);
  for (const element of watched) observer.observe(element);
}
