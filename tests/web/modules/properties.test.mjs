// Properties of the page's pure modules over strings that nobody wrote by
// hand: the key splitter, a paste typed at a console that waits and at one
// that runs, the line editor and its drawing, the session's link, the
// stored history, the kept size and the protocol's checks. Whatever a key,
// a paste, a link or a stored value brings, only plain lines reach the
// console, the history and a link, and only the editor's own sequences
// reach the terminal.
//
// Each property runs with a fixed seed and BELVRAND_PROPERTY_RUNS cases
// (5000 unless told); `npm run fuzz` runs them far longer with a fresh seed
// (BELVRAND_PROPERTY_SEED=random), and a failure says the seed and the path
// that replay it.
//
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/properties.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';
import fc from 'fast-check';

import { dispatch, kProgramFiles, workerAddress, workerBuild } from '../../../web/common/protocol.js';
import { isControl, kEditingKeys, splitKeys } from '../../../web/page/input/keys.js';
import { cellWidth, LineDrawing } from '../../../web/page/input/line_drawing.js';
import { Typing } from '../../../web/page/input/typing.js';
import { sizeFor, sizeText } from '../../../web/page/kept_size.js';
import { kLongestEncoded, linkTo, readFragment } from '../../../web/page/session_link.js';
import { StoredHistory } from '../../../web/page/stored_history.js';
import { rules } from './built_rules.mjs';

const kRuns = Number(process.env.BELVRAND_PROPERTY_RUNS || 5000);
const kSeedSetting = process.env.BELVRAND_PROPERTY_SEED || '20270103';
const kSeed = kSeedSetting === 'random' ? Math.floor(Math.random() * 2 ** 31) : Number(kSeedSetting);
fc.configureGlobal({ seed: kSeed, numRuns: kRuns });
console.log(`# properties: seed ${kSeed}, ${kRuns} runs each`);

// Strings -------------------------------------------------------------------

/** A character of any plane but the surrogates' own. */
const wholeCharacter = fc.integer({ min: 0xa0, max: 0x10ffff - 0x800 })
  .map((code) => String.fromCodePoint(code >= 0xd800 ? code + 0x800 : code));
/** Each control character: C0, DEL and C1. */
const kControls = Array.from({ length: 0x20 + 0x21 }, (_, i) => String.fromCharCode(i < 0x20 ? i : 0x7f + i - 0x20));
/** The control characters that a paste types as a link does: those that
 * no editing key is, and tabs and line ends. A link holds lines alone, and
 * drops the others, which a paste types as keys. */
const kInertControls = kControls.filter((c) =>
  ['\t', '\r', '\n'].includes(c) || !Object.values(kEditingKeys).flat().includes(c));
/** Pieces of what a terminal's output, a web page or a clipboard holds. */
const kPieces = [
  '\x1b[31m', '\x1b[0m', '\x1b[38;2;255;0;0m', '\x1b]8;;https://example.org/\x07', '\x1b]8;;\x1b\\', '\x1b]0;titre\x9c',
  '\x1bP1$r\x1b\\', '\x1b[1;5', '\x1b[200~', '\x1b(B', '\x1bOA', '\x9b2J', '\x8fP', '\r\n', '\n', '\r', '\t',
  'setpower 1', 'setmatrix 3', ';-)matrix', '>>abc', '!', '\u{1F600}', 'e\u0301', '\u200d', '\u202e', '\ufeff',
];
/** Whether the character `c` is one that a link types: not a format
 * character (bar the joiners), nor a private or unassigned code point. */
const linkTypes = (/** @type {string} */ c) => !/(?!\u200c|\u200d)[\p{Cf}\p{Co}\p{Cn}]/u.test(c);
/** One piece of a string from a stranger, weighted towards what breaks a
 * splitter: the letters that follow ESC in a sequence, controls, ESC
 * itself, lone halves of surrogate pairs. With `linkable`, only the
 * characters that a link types besides. */
const strangePiece = (linkable = false) => fc.oneof(
  { weight: 6, arbitrary: fc.string({ unit: 'binary-ascii', minLength: 1, maxLength: 4 })
    .map((text) => (linkable ? [...text].filter((c) => !isControl(c.charCodeAt(0)) || kInertControls.includes(c)).join('') : text)) },
  { weight: 4, arbitrary: fc.constantFrom('O', '[', ']', 'P', 'X', '^', '_', '\\', ';', '1', '5', '~', 'A', ' ', '(') },
  { weight: 3, arbitrary: fc.constantFrom(...(linkable ? kInertControls : kControls)) },
  { weight: 3, arbitrary: fc.constant('\x1b') },
  { weight: 2, arbitrary: fc.integer({ min: 0xd800, max: 0xdfff }).map((c) => String.fromCharCode(c)) },
  { weight: 2, arbitrary: linkable ? wholeCharacter.filter(linkTypes) : wholeCharacter },
  { weight: 2, arbitrary: fc.constantFrom(...kPieces.filter((piece) => !linkable || [...piece].every(linkTypes))) },
);
/** A string from a stranger: a paste, a link, a stored value. */
const strange = fc.array(strangePiece(), { maxLength: 24 }).map((pieces) => pieces.join(''));
/** Every key that edits the line. */
const kEditing = Object.values(kEditingKeys).flat();
/** The same, of the characters that a link types, and whose keys, pasted,
 * edit nothing but with tabs and line ends. */
const strangeLinkable = fc.array(strangePiece(true), { maxLength: 24 }).map((pieces) => pieces.join(''))
  .filter((text) => [...text].every(linkTypes) &&
    splitKeys(pasted(text)).every((key) => key === '\t' || key === '\r' || !kEditing.includes(key)));

/** Whether `text` holds a lone half of a surrogate pair. */
const hasLoneSurrogate = (/** @type {string} */ text) => /\p{Cs}/u.test(text);
/** Whether `text` holds a control character (C0, DEL or C1). */
const hasControl = (/** @type {string} */ text) => /[\0-\x1f\x7f-\x9f]/.test(text);
/** Whether `line` is a plain line: no control, no lone surrogate. */
const plain = (/** @type {string} */ line) => !hasControl(line) && !hasLoneSurrogate(line);

/** An escape sequence, whole or cut short where a control character or
 * the string's end came: CSI, SS3, a control string (OSC, DCS, SOS, PM,
 * APC) up to its terminator, or ESC with intermediates and a final. */
const kSequence = new RegExp(`^(?:${[
  '(?:\\x1b\\[|\\x9b)[\\x20-\\x3f]*[\\x40-\\x7e]?',
  '(?:\\x1bO|\\x8f)[\\x20-\\x7e]?',
  '(?:\\x1b[\\]PX^_]|[\\x90\\x98\\x9d\\x9e\\x9f])[^\\x00-\\x1f\\x7f-\\x9f]*(?:\\x07|\\x1b\\\\|\\x9c)?',
  '\\x1b[\\x20-\\x2f]*[\\x30-\\x7e]?',
].join('|')})$`);

/** What a browser's paste hands the terminal's data for `text`: xterm.js
 * sends each line end as a carriage return. */
const pasted = (/** @type {string} */ text) => text.replace(/\r?\n/g, '\r');

/** The console's rules, with every completion and listing that Tab gave
 * kept in `given`, so that what the drawing shows can be traced. */
function tracedRules() {
  /** @type {string[]} */
  const given = [];
  /** @type {import('../../../web/page/input/line_editor.js').LineRules} */
  const line = {
    ...rules.line,
    complete: (before, after) => {
      const completion = rules.line.complete(before, after);
      if (completion.matched) given.push(completion.insertion, completion.listing);
      return completion;
    },
  };
  return { line, given };
}

/** What the line drawing writes that is its own: cursor moves, the erase
 * to the screen's end, carriage returns and line feeds, the bell, and the
 * space and backspace that end a pending wrap. */
const kOwnSequences = /\x1b\[\d*[ABCJ]|\r\n|\r|\x07| \x08/g;
/** What a drawing shows of the line, its own sequences taken out. */
const drawnText = (/** @type {string} */ draw) => draw.replace(kOwnSequences, '');

// The splitter ------------------------------------------------------------

test('every string splits into whole sequences, single controls, and text without a control or a lone surrogate', () => {
  fc.assert(fc.property(strange, (data) => {
    const keys = splitKeys(data);
    keys.forEach((key, i) => {
      if (!isControl(key.charCodeAt(0))) {
        assert.ok(key !== '' && plain(key), `text key ${JSON.stringify(key)}`);
        assert.ok(i === 0 || isControl(keys[i - 1].charCodeAt(0)), 'text follows text');
      } else if (key.length > 1) {
        assert.match(key, kSequence, `sequence ${JSON.stringify(key)}`);
      }
    });
    // Nothing is moved or added: only lone surrogates of the text go.
    const loneGone = (/** @type {string} */ text) => text.replace(/\p{Cs}/gu, '');
    assert.equal(loneGone(keys.join('')), loneGone(data));
  }));
});

// A paste at a console --------------------------------------------------

/** The lines that pasting `data` hands a console that waits for a line
 * (`waits`) or runs, and what is drawn meanwhile and as each is read. */
function pasteAt(/** @type {string} */ data, /** @type {boolean} */ waits) {
  const { line, given } = tracedRules();
  const typing = new Typing({ columns: 40, rules: line, history: ['setpower 1', 'é\u{1F600}'] });
  const draws = waits ? [/** @type {string} */ (typing.beginLine(0, 0))] : [];
  const typed = typing.type(data);
  draws.push(typed.draw);
  while (typing.unread.length > 0) {
    const { keys } = typing.read();
    if (keys !== null) draws.push(typing.echo(keys, 0));
  }
  return { lines: typed.lines, draws, given, end: typed.end, interrupts: typed.interrupts };
}

test('a paste hands a console, waiting or running, only plain lines, and draws only what it typed', () => {
  fc.assert(fc.property(strange, (text) => {
    const data = pasted(text);
    const waiting = pasteAt(data, true);
    const running = pasteAt(data, false);
    for (const { lines, draws, given } of [waiting, running]) {
      for (const line of lines.split('\n')) assert.ok(plain(line), `line ${JSON.stringify(line)}`);
      const allowed = new Set([...text, ...'setpower 1', ...'é\u{1F600}', '^', 'C', ...given.join('')]);
      for (const draw of draws) {
        const shown = drawnText(draw);
        assert.ok(plain(shown), `drawn ${JSON.stringify(draw)}`);
        for (const c of shown) assert.ok(allowed.has(c), `drawn ${JSON.stringify(c)}, which nothing typed`);
      }
    }
    // Ctrl-C at a console that runs drops the rest: only then may they differ.
    if (running.interrupts === 0) assert.equal(running.lines, waiting.lines);
  }));
});

// The line editor and its drawing ---------------------------------------

test('the line editor keeps its cursor in the line, and the drawing\'s cursor where the editor\'s is', () => {
  const history = fc.array(strange.filter((line) => plain(line) && /[^ ]/.test(line)), { maxLength: 3 });
  fc.assert(fc.property(strange, fc.integer({ min: 2, max: 90 }), fc.nat(100), history, (data, columns, at, lines) => {
    const { line, given } = tracedRules();
    const drawing = new LineDrawing({ columns, rules: line });
    drawing.editor.keepHistory(lines);
    drawing.begin(at % (columns + 1));
    const allowed = new Set([...data, ...lines.join(''), '^', 'C', ' ']);
    for (const key of splitKeys(data)) {
      const result = drawing.key(key);
      for (const c of given.join('')) allowed.add(c);
      const shown = drawnText(result.draw);
      assert.ok(plain(shown), `key ${JSON.stringify(key)} drew ${JSON.stringify(result.draw)}`);
      for (const c of shown) assert.ok(allowed.has(c), `drawn ${JSON.stringify(c)}, which no key put there`);
      const { chars, cursor } = drawing.editor;
      assert.ok(cursor >= 0 && cursor <= chars.length, `cursor ${cursor} of ${chars.length}`);
      for (const c of chars) assert.ok(plain(c) && [...c].length === 1, `character ${JSON.stringify(c)} in the line`);
      if (result.line !== undefined || result.end) {
        // The next line begins where this one left the cursor, at the start of a row.
        if (result.line !== undefined) assert.ok(plain(result.line.slice(0, -1)), `line ${JSON.stringify(result.line)}`);
        drawing.begin(0);
      } else {
        const width = chars.slice(0, cursor).reduce((cells, c) => cells + cellWidth(c), 0);
        assert.equal(drawing.shown, drawing.start + width, `after ${JSON.stringify(key)}`);
      }
    }
  }));
});

// The session's link ------------------------------------------------------

const kAddress = 'https://example.org/belvrand/?build=asyncify#vieux';

test('a session\'s plain lines come back from their link as they went', () => {
  const typeableText = fc.string({ unit: fc.oneof(
    { weight: 8, arbitrary: fc.string({ unit: 'grapheme-ascii', minLength: 1, maxLength: 1 })
      .filter((c) => c >= ' ' && c <= '~') },
    { weight: 2, arbitrary: fc.constantFrom('é', '日本', '\u{1F468}\u200d\u{1F469}', 'e\u0301', '%', '#', '\u00a0') },
  ), maxLength: 30 });
  fc.assert(fc.property(fc.array(typeableText, { maxLength: 6 }), (lines) => {
    const session = lines.map((line) => `${line}\n`).join('');
    const made = linkTo(kAddress, session);
    assert.ok('link' in made);
    const read = readFragment(new URL(made.link).hash);
    if (session === '') {
      assert.equal(read, null);
      return;
    }
    assert.deepEqual(read, { malformed: false, text: session, lines: lines.length, dropped: 0 });
  }));
});

test('a link types what the same text pasted types, and holds only plain lines', () => {
  fc.assert(fc.property(strangeLinkable, (text) => {
    // A browser's address holds UTF-8: a lone surrogate comes as U+FFFD.
    const whole = text.replace(/\p{Cs}/gu, '\ufffd');
    const read = readFragment(`#saisie=${encodeURIComponent(whole)}`);
    assert.ok(read !== null && 'text' in read);
    for (const line of read.text.split('\n')) assert.ok(plain(line.replaceAll('\t', '')), `line ${JSON.stringify(line)}`);
    assert.equal(pasteAt(pasted(read.text), true).lines, pasteAt(pasted(whole), true).lines,
      `link ${JSON.stringify(read.text)}`);
  }));
  // Any fragment, well encoded or not, is read without a throw.
  fc.assert(fc.property(fc.string({ unit: 'binary', maxLength: 40 }), (hash) => {
    const read = readFragment(`#saisie=${hash}`);
    assert.ok(read !== null);
    if ('text' in read) assert.ok(plain(read.text.replace(/[\t\n]/g, '')));
  }));
  assert.ok('tooLong' in /** @type {object} */ (readFragment(`#saisie=${'a'.repeat(kLongestEncoded + 1)}`)));
});

// The stored history -------------------------------------------------------

/** localStorage as one origin has it. */
class MemoryStorage {
  /** @type {Map<string, string>} */
  values = new Map();
  getItem(/** @type {string} */ key) {
    return this.values.get(key) ?? null;
  }
  setItem(/** @type {string} */ key, /** @type {string} */ value) {
    this.values.set(key, value);
  }
  removeItem(/** @type {string} */ key) {
    this.values.delete(key);
  }
}

test('the stored history gives Up only plain lines, whatever the storage held or was given', () => {
  const kRules = rules.history;
  const blank = (/** @type {string} */ line) => [...line].every((c) => kRules.isBlank(c));
  fc.assert(fc.property(fc.array(strange, { maxLength: 8 }), fc.array(strange, { maxLength: 8 }), (stored, added) => {
    const storage = new MemoryStorage();
    storage.setItem('belvrand.history', JSON.stringify(stored));
    const history = new StoredHistory({ storage, rules: kRules });
    const first = history.lines();
    history.add(added);
    const recalled = new StoredHistory({ storage, rules: kRules }).lines();
    for (const lines of [first, recalled]) {
      lines.forEach((line, i) => {
        assert.ok(plain(line), `recalled ${JSON.stringify(line)}`);
        assert.ok(!blank(line) && line !== lines[i - 1]);
      });
    }
    // Of the plain lines stored and added, none is lost.
    const kept = [...stored, ...added].filter((line) => plain(line) && !blank(line));
    assert.deepEqual(recalled, kept.filter((line, i) => line !== kept[i - 1]));
  }));
});

// The kept size -------------------------------------------------------------

test('a kept size is taken only as the page writes it', () => {
  const kWindow = '390x844@3';
  const cell = fc.string({ unit: fc.constantFrom(...'0123456789xXeEbBoO.+-_ n'), minLength: 1, maxLength: 6 });
  fc.assert(fc.property(cell, cell, (cols, rows) => {
    const text = `${kWindow} ${cols} ${rows}`;
    const size = sizeFor(text, kWindow);
    if (size !== null) assert.equal(sizeText(size, kWindow), text);
  }));
  fc.assert(fc.property(fc.integer({ min: 1, max: 1000 }), fc.integer({ min: 1, max: 1000 }), (cols, rows) => {
    assert.deepEqual(sizeFor(sizeText({ cols, rows }, kWindow), kWindow), { cols, rows });
  }));
});

// The protocol's checks --------------------------------------------------

test('the worker\'s address gives back its build, and a message reaches its own handler or none', () => {
  const builds = /** @type {import('../../../web/common/protocol.js').Build[]} */ (Object.keys(kProgramFiles));
  const base = fc.webUrl({ withQueryParameters: true, withFragments: true });
  fc.assert(fc.property(base, fc.constantFrom(...builds), (page, build) => {
    assert.equal(workerBuild(workerAddress(page, build).href), build);
  }));
  fc.assert(fc.property(base, fc.string(), (page, value) => {
    const address = new URL(page);
    address.searchParams.set('build', value);
    assert.equal(workerBuild(address.href), Object.hasOwn(kProgramFiles, value) ? value : null);
  }));
  const kNames = ['read', 'cut', 'toString', 'constructor', '__proto__', 'hasOwnProperty', 'valueOf', ''];
  const type = fc.oneof(fc.constantFrom(...kNames), fc.string());
  fc.assert(fc.property(fc.oneof(type.map((t) => ({ type: t })), fc.anything()), (message) => {
    /** @type {string[]} */
    const seen = [];
    const handlers = { read: () => seen.push('read'), cut: () => seen.push('cut') };
    const own = typeof message === 'object' && message !== null && 'type' in message &&
      (message.type === 'read' || message.type === 'cut');
    if (own) {
      dispatch(/** @type {any} */ (message), handlers);
      assert.deepEqual(seen, [/** @type {{type: string}} */ (message).type]);
    } else {
      assert.throws(() => dispatch(/** @type {any} */ (message), handlers), /message inconnu/);
      assert.deepEqual(seen, []);
    }
  }));
});
