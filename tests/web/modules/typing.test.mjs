// What is typed at the page on its way to the console: lines handed over as
// soon as they are whole, their echo drawn where the console reads them, and
// Ctrl-C while the console is busy, which drops what it has not read.
//
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/typing.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { kEditingKeys, kInterrupt } from '../../../web/page/input/keys.js';
import { Typing } from '../../../web/page/input/typing.js';
import { rules } from './built_rules.mjs';

const { up: [UP], deleteOrEnd: [CTRL_D] } = kEditingKeys;
const CTRL_C = kInterrupt;
/** The console's rules, where no command word completes. */
/** @type {import('../../../web/page/input/line_editor.js').LineRules} */
const kRules = { ...rules.line, complete: () => ({ matched: false }) };
/** What the editor draws for Enter at the end of `text`, a line begun at
 * column 0: the cursor put at its end, then a new row. */
const enter = (/** @type {string} */ text) => `\r\x1b[${text.length}C\r\n`;
/** A line of ASCII `text` typed whole, then Enter. */
const typedLine = (/** @type {string} */ text) => text + enter(text);
/** The line `text` recalled by Up on an empty line, then Enter. */
const recalledLine = (/** @type {string} */ text) => `\r\x1b[J${text}\r\x1b[${text.length}C` + enter(text);

/** A console that reads at column 0, its Up recalling `history` at first:
 * `typing`, and a transcript of what the page is asked to draw and to send,
 * in order; the console reads each line of `read`. */
function page(/** @type {string[]} */ history = []) {
  const typing = new Typing({ columns: 80, rules: kRules, history });
  /** @type {[string, (string | null)?][]} */
  const events = [];
  /** @type {(string | null)[]} */
  const read = [];
  const take = (/** @type {import('../../../web/page/input/typing.js').Typed} */ typed) => {
    if (typed.draw !== '') events.push(['draw', typed.draw]);
    if (typed.lines !== '') events.push(['lines', typed.lines]);
    if (typed.end) events.push(['end']);
    for (let i = 0; i < typed.interrupts; i += 1) events.push(['interrupt']);
  };
  return {
    typing,
    events,
    read,
    type: (/** @type {string} */ data) => take(typing.type(data)),
    /** The console waits for a line; the page begins one if it can. */
    waits: () => events.push(['begin', typing.beginLine(0, read.length)]),
    /** The page acts on a wait that the console said after it had read
     * `begun` lines. */
    waited: (/** @type {number} */ begun) => events.push(['begin', typing.beginLine(0, begun)]),
    /** The console reads the next line handed to it. */
    reads: () => {
      const { line, keys } = typing.read();
      read.push(line);
      events.push(['echo', keys === null ? null : typing.echo(keys, 0)]);
    },
    /** The console answers Ctrl-C, and the page catches up. */
    drops: () => {
      typing.dropped();
      take(typing.resume());
    },
  };
}

test('keys typed while the console reads are drawn at once, and a line goes when whole', () => {
  const p = page();
  p.waits();
  p.type('setm');
  p.type('atrix 3\rsetp');
  assert.equal(p.typing.live, false, 'still live after Enter');
  p.reads();
  p.waits();
  assert.deepEqual(p.events, [
    ['begin', ''],
    ['draw', 'setm'],
    ['draw', 'atrix 3' + enter('setmatrix 3')],
    ['lines', 'setmatrix 3\n'],
    // The line was drawn as it was typed; what followed waited.
    ['echo', null],
    ['begin', 'setp'],
  ]);
});

test('a paste goes in one piece, and each line is drawn where it is read', () => {
  const p = page();
  p.waits();
  p.type('bonjour\r>>abc\rsetmatrix 7\rset');
  p.reads();
  p.reads();
  p.reads();
  p.waits();
  assert.deepEqual(p.events, [
    ['begin', ''],
    ['draw', typedLine('bonjour')],
    ['lines', 'bonjour\n>>abc\nsetmatrix 7\n'],
    ['echo', null],
    ['echo', typedLine('>>abc')],
    ['echo', typedLine('setmatrix 7')],
    ['begin', 'set'],
  ]);
});

test('a line read is not begun again, and the console waiting meanwhile waits for it', () => {
  const p = page();
  // Typed while the console is busy: the line is on its way when the
  // console says it waits, which it then reads.
  p.type('a\r');
  p.waits();
  p.reads();
  p.waits();
  assert.deepEqual(p.events, [['lines', 'a\n'], ['begin', null], ['echo', typedLine('a')], ['begin', '']]);
});

test('a wait that the console has left, having read a line since, begins no line, and Ctrl-C then interrupts', () => {
  const p = page();
  p.waits();
  p.type('setmatrix 9\r');
  p.reads();
  // The console waits, with one line read; before the page acts on it, two
  // more lines come and the console reads them, the second a long run.
  p.type('setpower 1\r;-)matrix\r');
  p.reads();
  p.reads();
  p.waited(1);
  assert.equal(p.typing.live, false, 'the line edited in place while the console runs');
  p.type(CTRL_C);
  assert.deepEqual(p.events.slice(4), [
    ['lines', 'setpower 1\n;-)matrix\n'],
    ['echo', typedLine('setpower 1')],
    ['echo', typedLine(';-)matrix')],
    ['begin', null],
    ['interrupt'],
  ]);
  // Its wait after the run is the one that begins the line.
  p.drops();
  p.waits();
  assert.deepEqual(p.events.slice(-1), [['begin', '']]);
});

test('Up typed ahead recalls the last line typed, read or not', () => {
  const p = page();
  p.type('setmatrix 1\rsetpower 2\r' + UP + '\r');
  assert.deepEqual(p.events, [['lines', 'setmatrix 1\nsetpower 2\nsetpower 2\n']]);
  p.reads();
  p.reads();
  p.reads();
  assert.deepEqual(p.events.slice(1), [
    ['echo', typedLine('setmatrix 1')],
    ['echo', typedLine('setpower 2')],
    // Up draws the line recalled, as the screen's editor recalls it too.
    ['echo', recalledLine('setpower 2')],
  ]);
});

test('Ctrl-C while the console is busy interrupts it, and the lines it has not read go', () => {
  const p = page();
  p.type('setmatrix 5\rbonjour\r>>ab');
  p.reads(); // setmatrix 5, then a long run: bonjour waits
  p.type(CTRL_C + UP + '\r');
  assert.deepEqual(p.events.slice(-1), [['interrupt']], 'keys after Ctrl-C went before its answer');
  p.drops();
  p.waits();
  assert.deepEqual(p.events, [
    ['lines', 'setmatrix 5\nbonjour\n'],
    ['echo', typedLine('setmatrix 5')],
    ['interrupt'],
    // Up recalls the last line read, not the one dropped.
    ['lines', 'setmatrix 5\n'],
    ['begin', null],
  ]);
  p.reads();
  assert.deepEqual(p.events.slice(-1), [['echo', recalledLine('setmatrix 5')]]);
});

test('Ctrl-C while the console reads drops the line being typed, and nothing else', () => {
  const p = page();
  p.waits();
  p.type('abc' + CTRL_C + 'd\r');
  assert.deepEqual(p.events, [['begin', ''], ['draw', 'abc\r\x1b[3C^C\r\n' + typedLine('d')], ['lines', 'd\n']]);
});

test('Ctrl-D on an empty line typed ahead ends the input after the lines before it', () => {
  const p = page();
  p.type('a\r' + CTRL_D + 'b\r');
  p.reads();
  p.reads();
  p.waits();
  assert.deepEqual(p.events, [['lines', 'a\n'], ['end'], ['echo', typedLine('a')], ['echo', ''], ['begin', null]]);
  p.type('c\r');
  assert.equal(p.events.length, 5, 'keys taken after the end of input');
});

test('a line taken off the screen for a resize comes back once, then the keys typed meanwhile', () => {
  const p = page();
  p.waits();
  p.type('setm');
  const takeOff = p.typing.takeOff();
  assert.equal(takeOff, '\r\x1b[J', 'the line is not erased from its start');
  assert.equal(p.typing.takeOff(), '', 'the line taken off twice');
  p.type('atrix 3\r');
  assert.deepEqual(p.events, [['begin', ''], ['draw', 'setm']], 'keys drawn while the line is off the screen');
  const back = p.typing.resized(40);
  assert.equal(back.draw, '\r\x1b[Jsetm\r\x1b[4C' + 'atrix 3' + enter('setmatrix 3'));
  assert.equal(back.lines, 'setmatrix 3\n');
  // Not reading: a resize takes nothing off.
  assert.equal(p.typing.takeOff(), '');
  assert.equal(p.typing.resized(20).draw, '');
});

test('the lines typed are those handed to the console, and not those that Ctrl-C dropped', () => {
  /** @typedef {['type', string] | ['read'] | ['drop']} Step */
  /** @type {[string, Step[], string][]} */
  const rows = [
    // [what the row pins, what happens in order, the lines kept]
    ['lines read', [['type', 'a\rb\r'], ['read'], ['read']], 'a\nb\n'],
    ['lines on their way count', [['type', 'a\r'], ['type', 'b\rc\r'], ['read']], 'a\nb\nc\n'],
    ['a drop takes what was not read', [['type', 'a\rb\rc\r'], ['read'], ['drop']], 'a\n'],
    ['lines after a drop', [['type', 'a\rb\r'], ['drop'], ['type', 'c\r'], ['read']], 'c\n'],
    ['the end of input is read as the lines are, and is no line',
      [['type', `a\r${CTRL_D}`], ['read'], ['read']], 'a\n'],
    ['the end dropped with the lines', [['type', `a\rb\r${CTRL_D}`], ['read'], ['drop']], 'a\n'],
    ['blank lines', [['type', '\r\r'], ['read'], ['read']], '\n\n'],
  ];
  for (const [what, steps, kept] of rows) {
    const p = page();
    for (const [step, data] of steps) {
      if (step === 'type') p.type(/** @type {string} */ (data));
      else if (step === 'read') p.reads();
      else {
        p.type(CTRL_C);
        p.drops();
      }
    }
    assert.equal(p.typing.typedLines, kept, what);
  }
});

test('a console begun with the lines kept recalls them, the newest first', () => {
  const p = page(['setmatrix 3', 'setpower 1']);
  p.waits();
  p.type(UP + UP + UP + '\r');
  assert.deepEqual(p.events.slice(-1), [['lines', 'setmatrix 3\n']]);
  // Typed ahead, while the console is busy, Up recalls them as well.
  p.type(UP + UP + '\r');
  assert.deepEqual(p.events.slice(-1), [['lines', 'setpower 1\n']]);
  p.reads();
  p.reads();
  assert.deepEqual(p.events.slice(-1), [['echo', `\r\x1b[Jsetmatrix 3\r\x1b[11C\r\x1b[Jsetpower 1\r\x1b[10C` + enter('setpower 1')]]);
  assert.deepEqual(p.read, ['setmatrix 3\n', 'setpower 1\n'], 'the lines the console read');
});

test('the lines read are given as the console reads them, the end of input as null', () => {
  const p = page();
  p.waits();
  p.type('a\r');
  p.reads();
  p.type('\rb\r' + CTRL_D);
  p.reads();
  p.reads();
  p.reads();
  assert.deepEqual(p.read, ['a\n', '\n', 'b\n', null]);
});

test('forgotten, the history recalls nothing read before, and both editors still give the same lines', () => {
  /** @type {[string, string, string[]][]} */
  const rows = [
    // [what the row pins, typed while the console is busy before the forget, the lines it reads after]
    ['nothing typed ahead', '', ['z\n']],
    // Up then recalls the line typed ahead, as the screen's editor does
    // once that line is drawn.
    ['a line typed ahead, not drawn yet', 'a\r', ['a\n', 'a\n']],
    ['two lines typed ahead', 'a\rb\r', ['a\n', 'b\n', 'b\n']],
  ];
  for (const [what, ahead, reads] of rows) {
    const p = page(['old 1', 'old 2']);
    p.type(ahead);
    p.typing.recall([]);
    p.type(ahead === '' ? 'z\r' : UP + '\r');
    for (let i = 0; i < reads.length; i += 1) p.reads();
    assert.deepEqual(p.read, reads, `${what}: the lines read`);
    const echoes = p.events.filter(([kind]) => kind === 'echo').map(([, draw]) => draw);
    assert.equal(echoes.at(-1), ahead === '' ? typedLine('z') : recalledLine(/** @type {string} */ (reads.at(-1)).slice(0, -1)),
      `${what}: the line drawn as it is read`);
    // Up recalls the lines read since, then nothing older.
    p.waits();
    p.type(UP.repeat(reads.length + 2) + '\r');
    assert.deepEqual(p.events.slice(-1), [['lines', reads.at(0)]], `${what}: the oldest line recalled`);
  }
});

test('forgotten while a line typed at once is on its way, that line stays for both editors', () => {
  const p = page(['old']);
  p.waits();
  p.type('a\r');
  // Drawn as it was typed, and not read yet.
  p.typing.recall([]);
  p.type(UP + '\r');
  p.reads();
  p.reads();
  assert.deepEqual(p.read, ['a\n', 'a\n']);
  assert.deepEqual(p.events.slice(-1), [['echo', recalledLine('a')]]);
});
