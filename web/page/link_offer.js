// What a session's link holds, offered to the visitor before anything is
// typed: the number of lines and the first ones, with the buttons "Rejouer",
// which types them into the console as a paste, and "Ignorer", which drops
// them. The lines are outside input: they are shown as text, never as markup.

import { firstLines, offerNotice } from './session_link.js';

/** @typedef {{text: string, lines: number, dropped: number}} Offered */

export class LinkOffer {
  /**
   * `panel` holds the notice (`notice`), the first lines (`lines`) and the
   * two buttons, whose clicks show() gives a meaning to, once.
   * @param {{panel: HTMLElement, notice: HTMLElement, lines: HTMLElement, replayButton: HTMLElement,
   *   ignoreButton: HTMLElement}} parts
   */
  constructor({ panel, notice, lines, replayButton, ignoreButton }) {
    this.panel = panel;
    this.notice = notice;
    this.lines = lines;
    /** @type {{replay: () => void, ignore: () => void} | null} */
    this.pending = null;
    replayButton.addEventListener('click', () => this.answer('replay'));
    ignoreButton.addEventListener('click', () => this.answer('ignore'));
  }

  /** Shows what `offered` would type, until a button is pressed. */
  show(/** @type {Offered} */ offered, /** @type {() => void} */ replay, /** @type {() => void} */ ignore) {
    this.pending = { replay, ignore };
    this.notice.textContent = offerNotice(offered);
    this.lines.textContent = firstLines(offered.text).join('\n');
    this.panel.hidden = false;
  }

  answer(/** @type {'replay' | 'ignore'} */ choice) {
    const { pending } = this;
    if (pending === null) return;
    this.pending = null;
    this.panel.hidden = true;
    if (choice === 'replay') pending.replay();
    else pending.ignore();
  }
}
