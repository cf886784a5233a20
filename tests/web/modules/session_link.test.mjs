// A session as a link: the lines kept for it, the link made of them, and
// what a page opened at a link types, from fragments well or badly made.
//
//   node --test tests/web/modules/session_link.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  firstLines, fragmentNotice, kLongestEncoded, lineCount, linkNotice, linkTo, offerNotice, readFragment, typeable,
} from '../../../web/page/session_link.js';

const kPage = 'http://127.0.0.1:8000/belvrand/?build=asyncify';

/** What a page opened at `link` reads of its fragment, as the browser's
 * location.hash gives it. */
function opened(/** @type {string} */ link) {
  return readFragment(new URL(link).hash);
}

test('the lines come back from their link as they went, in the page\'s own address', () => {
  /** @type {[string, string][]} */
  const rows = [
    // [what the row pins, lines]
    ['commands', 'setmatrix 3 setpower 1 ;-)matrix\n>>abc\n!\n'],
    ['the characters that addresses and queries use', 'a%41 #b &c=d +e ?f /g \'h\' (i) [j] ~k\n'],
    ['blank lines, tabs and spaces at the ends', '\n  setpower\t2  \n\n'],
    ['letters of two and three bytes, wide ones, marks', 'é e\u0301 日本 한국어 ½ €\n'],
    ['emoji joined and with their selectors', '\u{1F468}\u200d\u{1F469}\u200d\u{1F467} \u2764\ufe0f\n'],
    ['a joiner that Persian writes inside a word', 'می\u200cخواهم\n'],
    ['spaces of other widths', 'a\u00a0b\u3000c\n'],
  ];
  for (const [what, lines] of rows) {
    const made = linkTo(`${kPage}#old`, lines);
    assert.ok('link' in made, what);
    assert.ok(made.link.startsWith(`${kPage}#saisie=`), `${what}: ${made.link}`);
    assert.equal(new URL(made.link).search, '?build=asyncify', what);
    assert.deepEqual(opened(made.link), { malformed: false, text: lines, lines: lineCount(lines), dropped: 0 }, what);
  }
});

test('no line is the page\'s address alone, and opens no session', () => {
  const made = linkTo(`${kPage}#saisie=x`, '');
  assert.deepEqual(made, { link: kPage });
  assert.equal(opened(kPage), null);
});

test('half of a surrogate pair goes in the link as the U+FFFD that the console reads for it', () => {
  const lines = 'a\ud800b\udc00\n';
  const made = linkTo(kPage, lines);
  assert.ok('link' in made);
  const read = opened(made.link);
  assert.ok(read !== null && 'text' in read);
  assert.equal(read.text, 'a\ufffdb\ufffd\n');
  const encoder = new TextEncoder();
  assert.deepEqual(encoder.encode(read.text), encoder.encode(lines), 'the bytes that the console reads');
});

test('a session longer than 64 KiB encoded makes no link', () => {
  // "a" is one character encoded, "\n" three.
  const longest = `${'a'.repeat(kLongestEncoded - 3)}\n`;
  const made = linkTo(kPage, longest);
  assert.ok('link' in made, 'the longest');
  assert.equal(new URL(made.link).hash.length, '#saisie='.length + kLongestEncoded);
  assert.deepEqual(linkTo(kPage, `a${longest}`), { tooLong: kLongestEncoded + 1 });
  assert.deepEqual(linkTo(kPage, 'é'.repeat(20_000)), { tooLong: 120_000 });
});

test('a fragment longer than the longest link that the page makes is refused, undecoded', () => {
  const longest = linkTo(kPage, `${'a'.repeat(kLongestEncoded - 3)}\n`);
  assert.ok('link' in longest);
  const read = opened(longest.link);
  assert.ok(read !== null && 'text' in read, 'the longest link the page makes');
  assert.equal(read.lines, 1);
  /** @type {[string, number][]} */
  const rows = [
    // [fragment, its encoded length]
    [`#saisie=${'a'.repeat(kLongestEncoded + 1)}`, kLongestEncoded + 1],
    // Too long is refused before its percent-encoding is read.
    [`#saisie=${'%'.repeat(kLongestEncoded + 1)}`, kLongestEncoded + 1],
    [`#saisie=${'%20'.repeat(40_000)}`, 120_000],
  ];
  for (const [hash, size] of rows) assert.deepEqual(readFragment(hash), { tooLong: size }, `${size} characters`);
});

test('the offer shows the first lines, each cut, and says how many come', () => {
  /** @type {[string, string[]][]} */
  const rows = [
    ['', []],
    ['a\n', ['a']],
    ['a\nb', ['a', 'b']],
    ['\n\nc\nd\n', ['', '', 'c']],
    [`${'x'.repeat(72)}\n${'日'.repeat(73)}\n`, ['x'.repeat(72), `${'日'.repeat(71)}…`]],
    ['😀'.repeat(80), [`${'😀'.repeat(71)}…`]],
  ];
  for (const [text, lines] of rows) assert.deepEqual(firstLines(text), lines, JSON.stringify(text).slice(0, 30));

  const ask = "dans la console quand vous appuierez sur « Rejouer » ; rien n'est tapé avant.";
  /** @type {[Parameters<typeof offerNotice>[0], string][]} */
  const offers = [
    [{ lines: 0, dropped: 0 }, 'Le lien ne contient aucune ligne à taper.'],
    [{ lines: 0, dropped: 4 }, 'Le lien ne contient aucune ligne à taper.'],
    [{ lines: 1, dropped: 0 }, `Le lien de la session tapera 1 ligne ${ask} La voici :`],
    [{ lines: 3, dropped: 2 },
      `Le lien de la session tapera 3 lignes ${ask} 2 caractères qui ne se tapent pas en ont été retirés. Les voici :`],
    [{ lines: 4000, dropped: 0 }, `Le lien de la session tapera 4000 lignes ${ask} Les 3 premières :`],
  ];
  for (const [read, notice] of offers) assert.equal(offerNotice(read), notice);
});

test('a fragment of another kind is no session', () => {
  for (const hash of ['', '#', '#saisie', '#Saisie=a', '#autre=a', '#x#saisie=a']) {
    assert.equal(readFragment(hash), null, hash);
  }
});

test('a fragment whose percent-encoding is bad is malformed', () => {
  const rows = [
    '#saisie=%', '#saisie=a%4', '#saisie=%zz', '#saisie=%C3', '#saisie=%C3%28', '#saisie=%FF',
    '#saisie=%ED%A0%80', // a surrogate half, which UTF-8 cannot hold
    '#saisie=setpower%201%0A%E0%A4%A',
  ];
  for (const hash of rows) assert.deepEqual(readFragment(hash), { malformed: true }, hash);
});

test('only what a line may hold as typed is typed from a fragment', () => {
  /** @type {[string, string, string, number][]} */
  const rows = [
    // [what the row pins, decoded fragment, typed, characters dropped]
    ['an escape sequence goes whole, as a paste drops it', 'set\x1b[2Jpower 3\n', 'setpower 3\n', 4],
    ['colour, and no more', 'setpower 5\x1b[31m\n', 'setpower 5\n', 5],
    ['an OSC 8 link around its text', '\x1b]8;;https://example.org/\x07setpower 1\x1b]8;;\x1b\\\n', 'setpower 1\n', 33],
    ['a bare O and [ are text, and the line ends after them stay', 'O\nsetpower 1\n[\n[1;5\n', 'O\nsetpower 1\n[\n[1;5\n', 0],
    ['a sequence cut short by a line end keeps the line end', '\x1b[1;5\nsetpower 1\n', '\nsetpower 1\n', 5],
    ['C0 controls and DEL', '\x00\x03\x04\x07\x08\x1a\x7fsetpower 1\n', 'setpower 1\n', 7],
    ['C1 controls, and an 8-bit CSI with its sequence', '\x85\x9b31m\x9cok\n', 'ok\n', 6],
    ['bidirectional overrides and isolates', '\u202e!xirtamtes\u202c \u2066a\u2069\n', '!xirtamtes a\n', 4],
    ['line and paragraph separators', 'a\u2028b\u2029c\n', 'abc\n', 2],
    ['a byte order mark and a zero width space', '\ufeffa\u200bb\n', 'ab\n', 2],
    ['private and unassigned code points', '\ue000a\u{10fffd}\u0378\n', 'a\n', 3],
    ['CR LF and CR are line ends', 'a\r\nb\rc\n', 'a\nb\nc\n', 0],
    ['a last line without its end stays to be ended', 'setpower 4\nsetmatrix', 'setpower 4\nsetmatrix', 0],
    ['nothing left', '\x1b\x1b', '', 2],
  ];
  for (const [what, text, kept, dropped] of rows) {
    assert.deepEqual(typeable(text), { text: kept, lines: lineCount(kept), dropped }, what);
    assert.deepEqual(readFragment(`#saisie=${encodeURIComponent(text)}`),
      { malformed: false, text: kept, lines: lineCount(kept), dropped }, `${what}, from a fragment`);
  }
});

test('a line counts, ended or not', () => {
  /** @type {[string, number][]} */
  const rows = [['', 0], ['\n', 1], ['a', 1], ['a\n', 1], ['a\nb', 2], ['a\n\n', 2], ['\n\n\n', 3]];
  for (const [text, count] of rows) assert.equal(lineCount(text), count, JSON.stringify(text));
});

test('the notices count lines and characters in French, one or many', () => {
  /** @type {[Parameters<typeof fragmentNotice>[0], string][]} */
  const opening = [
    [{ malformed: false, text: 'a\n', lines: 1, dropped: 0 }, '1 ligne tapée depuis le lien de la session.'],
    [{ malformed: false, text: '', lines: 0, dropped: 0 }, 'Le lien ne contient aucune ligne à taper.'],
    [{ malformed: false, text: '', lines: 0, dropped: 5 }, 'Le lien ne contient aucune ligne à taper.'],
    [{ malformed: false, text: 'a\nb\nc\n', lines: 3, dropped: 1 },
      '3 lignes tapées depuis le lien de la session. 1 caractère qui ne se tape pas en a été retiré.'],
    [{ malformed: false, text: 'a\nb\n', lines: 2, dropped: 5 },
      '2 lignes tapées depuis le lien de la session. 5 caractères qui ne se tapent pas en ont été retirés.'],
    [{ malformed: true }, 'Le lien de la session est mal formé (son codage en pour-cent est invalide) : il est ignoré.'],
    [{ tooLong: 66_015 },
      "Le lien de la session est trop long : 65 Kio une fois encodé, pour 64 Kio au plus. Rien n'a été tapé."],
  ];
  for (const [read, notice] of opening) assert.equal(fragmentNotice(read), notice);
  assert.equal(fragmentNotice({ malformed: false, text: 'a\n', lines: 1, dropped: 0 }, true),
    "Le lien de la session est ignoré : rien n'en a été tapé.");

  /** @type {[Parameters<typeof linkNotice>, string][]} */
  const copying = [
    [[{ link: kPage }, 0, true], 'Lien de la session copié dans le presse-papiers : aucune ligne tapée depuis le lancement de la console.'],
    [[{ link: kPage }, 1, true], 'Lien de la session copié dans le presse-papiers : 1 ligne tapée depuis le lancement de la console.'],
    [[{ link: kPage }, 12, true], 'Lien de la session copié dans le presse-papiers : 12 lignes tapées depuis le lancement de la console.'],
    [[{ link: kPage }, 2, false], "Le lien de la session n'a pas pu être copié : le navigateur refuse l'accès au presse-papiers."],
    [[{ tooLong: 70_000 }, 4000, false],
      "La session est trop longue pour un lien : 69 Kio une fois encodée, pour 64 Kio au plus. Rien n'a été copié."],
  ];
  for (const [args, notice] of copying) assert.equal(linkNotice(...args), notice);
});
