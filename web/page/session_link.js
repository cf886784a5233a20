// A session as a link: the page's address with, in its fragment
// (#saisie=, percent-encoded), the lines typed since the console started,
// which a page opened at that address offers to type into its fresh console
// as a paste, once the visitor says so. A browser never sends a fragment to
// a server. What a fragment holds is outside input: no longer than a link
// that the page makes, and only the characters that a line may hold as
// typed, printable ones, spaces, tabs and line ends; any other is dropped,
// an escape sequence whole as a paste drops it, and the page says how many.

import { isControl, splitKeys } from './input/keys.js';

/** The fragment's name: #saisie=<the lines, percent-encoded>. */
export const kFragmentName = 'saisie';
/** The longest session that a link carries, encoded, in characters: many
 * browsers and sites cut addresses much longer. */
export const kLongestEncoded = 64 * 1024;

/** A character of text that may not be typed from a fragment. What may is
 * letters, marks, digits, punctuation, symbols, spaces, and the joiners that
 * some scripts and emoji need inside a word; other format characters,
 * private and unassigned code points may not. */
const kNotTypeable = /(?!\u200c|\u200d)[^\p{L}\p{M}\p{N}\p{P}\p{S}\p{Zs}]/gu;

/** How many lines `text` holds, a last one without its "\n" counted. */
export function lineCount(/** @type {string} */ text) {
  if (text === '') return 0;
  return text.split('\n').length - (text.endsWith('\n') ? 1 : 0);
}

/**
 * The link to the session of `lines` (each with its "\n") at the page
 * `address`: the address without its fragment when there is no line. A
 * session longer than kLongestEncoded once encoded has none: `tooLong` is
 * its encoded length. A character that is half of a surrogate pair stands
 * for U+FFFD, which the console reads for it.
 * @returns {{link: string} | {tooLong: number}}
 */
export function linkTo(/** @type {string} */ address, /** @type {string} */ lines) {
  const page = withoutFragment(address);
  if (lines === '') return { link: page };
  const encoded = encodeURIComponent(lines.replace(/\p{Cs}/gu, '\ufffd'));
  if (encoded.length > kLongestEncoded) return { tooLong: encoded.length };
  return { link: `${page}#${kFragmentName}=${encoded}` };
}

/** `address` without its fragment. */
export function withoutFragment(/** @type {string} */ address) {
  const url = new URL(address);
  url.hash = '';
  return url.href;
}

/** `text` with "\r\n" and "\r" as "\n", and what may not be typed taken
 * out: the text, its lines, and how many characters went. The text is split
 * into keys as a paste is: of its control characters only tabs and line
 * ends stay, and an escape sequence goes whole, as a paste of it types
 * nothing; so do lone surrogates, as a paste drops them. */
export function typeable(/** @type {string} */ text) {
  const lines = text.replace(/\r\n?/g, '\n');
  let kept = '';
  for (const key of splitKeys(lines)) {
    if (key === '\t' || key === '\n') kept += key;
    else if (!isControl(key.charCodeAt(0))) kept += key.replace(kNotTypeable, '');
  }
  // Only characters went, each a code point, a lone surrogate included.
  const dropped = codePoints(lines) - codePoints(kept);
  return { text: kept, lines: lineCount(kept), dropped };
}

/** How many code points `text` holds, a lone surrogate counted as one. */
const codePoints = (/** @type {string} */ text) => Array.from(text).length;

/**
 * What the address's fragment `hash` (location.hash) asks the page to type:
 * null where it holds no session, `malformed` where its percent-encoding is
 * bad, `tooLong` (its encoded length) where it is longer than a link that
 * the page makes, else the text to type (typeable()'s).
 * @returns {null | {malformed: true} | {tooLong: number} |
 *   {malformed: false, text: string, lines: number, dropped: number}}
 */
export function readFragment(/** @type {string} */ hash) {
  const prefix = `#${kFragmentName}=`;
  if (!hash.startsWith(prefix)) return null;
  const encoded = hash.slice(prefix.length);
  if (encoded.length > kLongestEncoded) return { tooLong: encoded.length };
  let text;
  try {
    text = decodeURIComponent(encoded);
  } catch {
    return { malformed: true };
  }
  return { malformed: false, ...typeable(text) };
}

/** `count` and its noun, with the noun's plural where it takes one. */
function counted(/** @type {number} */ count, /** @type {string} */ one, /** @type {string} */ many) {
  return `${count} ${count > 1 ? many : one}`;
}

/** The lines shown of a link's text before it is typed: the first `count`,
 * each cut to `longest` characters. */
export function firstLines(/** @type {string} */ text, count = 3, longest = 72) {
  const lines = text.split('\n').slice(0, Math.min(count, lineCount(text)));
  return lines.map((line) => {
    const characters = Array.from(line);
    return characters.length > longest ? `${characters.slice(0, longest - 1).join('')}…` : line;
  });
}

/** What the characters dropped from a link's text make of a notice. */
function droppedNotice(/** @type {number} */ dropped) {
  if (dropped === 0) return '';
  return ` ${counted(dropped, 'caractère qui ne se tape pas en a été retiré',
    'caractères qui ne se tapent pas en ont été retirés')}.`;
}

/** What a link with no line to type says, in place of an offer. */
const kNothingToType = 'Le lien ne contient aucune ligne à taper.';

/** The notice over a link's lines, before anything is typed; a link
 * without a line offers nothing, and says so. */
export function offerNotice(/** @type {{lines: number, dropped: number}} */ { lines, dropped }) {
  if (lines === 0) return kNothingToType;
  const shown = lines > 3 ? ' Les 3 premières :' : lines > 1 ? ' Les voici :' : ' La voici :';
  return `Le lien de la session tapera ${counted(lines, 'ligne', 'lignes')} dans la console quand vous appuierez sur ` +
    `« Rejouer » ; rien n'est tapé avant.${droppedNotice(dropped)}${shown}`;
}

/** The status line's notice for a link's fragment: its lines typed, or
 * dropped by the visitor (`ignored`), or refused (malformed, too long), or
 * none to type. */
export function fragmentNotice(/** @type {NonNullable<ReturnType<typeof readFragment>>} */ read, ignored = false) {
  if ('tooLong' in read) {
    return `Le lien de la session est trop long : ${Math.ceil(read.tooLong / 1024)} Kio une fois encodé, ` +
      `pour ${kLongestEncoded / 1024} Kio au plus. Rien n'a été tapé.`;
  }
  if (read.malformed) {
    return 'Le lien de la session est mal formé (son codage en pour-cent est invalide) : il est ignoré.';
  }
  if (read.lines === 0) return kNothingToType;
  if (ignored) return "Le lien de la session est ignoré : rien n'en a été tapé.";
  return `${counted(read.lines, 'ligne tapée', 'lignes tapées')} depuis le lien de la session.${droppedNotice(read.dropped)}`;
}

/** The status line's notice for the button's link: copied or not, or none
 * made (`tooLong`). */
export function linkNotice(/** @type {{link: string} | {tooLong: number}} */ made, /** @type {number} */ lines,
  /** @type {boolean} */ copied) {
  if ('tooLong' in made) {
    return `La session est trop longue pour un lien : ${Math.ceil(made.tooLong / 1024)} Kio une fois encodée, ` +
      `pour ${kLongestEncoded / 1024} Kio au plus. Rien n'a été copié.`;
  }
  if (!copied) return "Le lien de la session n'a pas pu être copié : le navigateur refuse l'accès au presse-papiers.";
  const what = lines === 0 ? 'aucune ligne tapée' : counted(lines, 'ligne tapée', 'lignes tapées');
  return `Lien de la session copié dans le presse-papiers : ${what} depuis le lancement de la console.`;
}
