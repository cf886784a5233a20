// What the tests' scripts keep on the page's window between two of their
// calls into the page.
declare global {
  interface Window {
    /** Each change of the status line: its time, its text, aria-busy. */
    statusChanges?: { at: number; text: string; busy: string | null }[];
    /** How often the terminal's input lost the focus. */
    focusLost?: number;
    /** How long each key or click waited before the page took it, in ms. */
    inputDelays?: number[];
    /** Each size of the terminal at a frame of the page's start, and
     * whether the watch is done. */
    sizesSeen?: string[];
    sizesDone?: boolean;
    /** When the banner came on screen, in ms from the navigation. */
    bannerAt?: number | null;
    /** axe-core, once a test has run its source in the page. */
    axe: typeof import('axe-core');
  }
}

export {};
