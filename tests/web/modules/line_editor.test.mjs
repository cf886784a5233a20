// The page's line editor, key by key, on a model of a terminal's screen: what
// each key leaves on the screen and what the console is handed, with the
// console's own rules (rules.wasm).
//
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/line_editor.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { kEditingKeys, KeySplitter, splitKeys } from '../../../web/page/input/keys.js';
import { cellWidth, LineDrawing } from '../../../web/page/input/line_drawing.js';
import { rules } from './built_rules.mjs';

const kHistoryLines = rules.line.historyLines;

/** A terminal's screen as xterm.js and the VT100 keep it: the cursor waits at
 * the right margin after a character there, and the next character wraps.
 * As xterm.js does, it notes which rows continue the row above by wrapping,
 * the rows that a resize joins again: a line feed, or clearing a row from
 * its start, makes a row a line of its own. */
class Screen {
  constructor(/** @type {number} */ columns) {
    this.columns = columns;
    /** @type {string[][]} each row's cells */
    this.rows = [[]];
    this.row = 0;
    this.column = 0;
    this.pendingWrap = false;
    /** @type {Set<number>} */
    this.wrapped = new Set();
  }

  /** A new width. As xterm.js leaves the row of the cursor and those it
   * wraps into, the rows keep their cells, cut at the new margin. */
  resize(/** @type {number} */ columns) {
    this.columns = columns;
    for (const cells of this.rows) cells.length = Math.min(cells.length, columns);
    this.column = Math.min(this.column, columns - 1);
    this.pendingWrap = false;
  }

  line(/** @type {number} */ row) {
    while (this.rows.length <= row) this.rows.push([]);
    return this.rows[row];
  }

  put(/** @type {string} */ character) {
    const width = cellWidth(character);
    if (this.pendingWrap || this.column + width > this.columns) {
      this.row += 1;
      this.column = 0;
      this.pendingWrap = false;
      this.wrapped.add(this.row);
    }
    const line = this.line(this.row);
    while (line.length < this.column) line.push(' ');
    line[this.column] = character;
    if (width === 2) line[this.column + 1] = '';
    this.column += width;
    if (this.column === this.columns) {
      this.column -= 1;
      this.pendingWrap = true;
    }
  }

  write(/** @type {string} */ text) {
    for (let i = 0; i < text.length; ) {
      const csi = /^\x1b\[(\d*)([A-DJK])/.exec(text.slice(i));
      if (csi) {
        const n = csi[1] === '' ? 1 : Number(csi[1]);
        this.pendingWrap = false;
        if (csi[2] === 'A') this.row = Math.max(0, this.row - n);
        if (csi[2] === 'B') this.row += n;
        if (csi[2] === 'C') this.column = Math.min(this.columns - 1, this.column + n);
        if (csi[2] === 'D') this.column = Math.max(0, this.column - n);
        if (csi[2] === 'J' || csi[2] === 'K') {
          this.line(this.row).length = Math.min(this.line(this.row).length, this.column);
          if (csi[2] === 'J') {
            this.rows.length = this.row + 1;
            for (const row of this.wrapped) if (row > this.row) this.wrapped.delete(row);
            if (this.column === 0) this.wrapped.delete(this.row);
          }
        }
        i += csi[0].length;
        continue;
      }
      const c = String.fromCodePoint(/** @type {number} */ (text.codePointAt(i)));
      i += c.length;
      if (c === '\r') {
        this.column = 0;
        this.pendingWrap = false;
      } else if (c === '\n') {
        this.row += 1;
        this.line(this.row);
        this.pendingWrap = false;
        this.wrapped.delete(this.row);
      } else if (c === '\b') {
        this.column = Math.max(0, this.column - 1);
        this.pendingWrap = false;
      } else if (c !== '\x07') {
        const code = /** @type {number} */ (c.codePointAt(0));
        assert.ok(code >= 0x20 && !(code >= 0x7f && code <= 0x9f), `a control character drawn raw: ${JSON.stringify(c)}`);
        assert.ok(!(code >= 0xd800 && code <= 0xdfff), `half a surrogate pair drawn: ${JSON.stringify(c)}`);
        this.put(c);
      }
    }
  }

  text() {
    return this.rows.map((cells) => cells.join('').trimEnd()).join('\n').trimEnd();
  }
}

/** An editor on a fresh screen, starting at `column` of its first row. */
function session({ columns = 80, column = 0, prefix = '' } = {}) {
  const screen = new Screen(columns);
  screen.write(prefix);
  const editor = new LineDrawing({ columns, rules: rules.line });
  /** @type {string[]} */
  const handed = [];
  let ended = false;
  const splitter = new KeySplitter();
  const type = (/** @type {string} */ data) => {
    for (const key of splitter.split(data)) {
      const result = editor.key(key);
      screen.write(result.draw);
      if (result.line !== undefined) {
        handed.push(result.line);
        screen.write(editor.begin(screen.pendingWrap ? columns : screen.column));
      }
      if (result.end) ended = true;
    }
  };
  screen.write(editor.begin(screen.pendingWrap ? columns : column + screen.column));
  return { screen, editor, handed, type, ended: () => ended };
}

// The keys as xterm.js sends them.
const {
  left: [LEFT], right: [RIGHT], home: [HOME], end: [END], up: [UP], down: [DOWN],
  delete: [DELETE], backspace: [BACKSPACE],
} = kEditingKeys;

test('splitKeys keeps escape sequences whole, and the text between keys', () => {
  assert.deepEqual(splitKeys('a\x1b[Ab\x1bOH\x1b[3~é😀 x\r\r\x7fyz\x1b'), [
    'a', '\x1b[A', 'b', '\x1bOH', '\x1b[3~', 'é😀 x', '\r', '\r', '\x7f', 'yz', '\x1b',
  ]);
});

test('editing keys give the line that a Linux terminal gives', () => {
  const rows = [
    // [what it pins, keys, line handed]
    ['plain typing', 'setmatrix 3\r', 'setmatrix 3\n'],
    ['Backspace', 'setmatriz' + BACKSPACE + 'x\r', 'setmatrix\n'],
    ['Backspace at the start does nothing', BACKSPACE + 'ab\r', 'ab\n'],
    ['Left and insert', 'stmatrix' + LEFT.repeat(7) + 'e\r', 'setmatrix\n'],
    ['Right after Left', 'abc' + LEFT + LEFT + RIGHT + 'X\r', 'abXc\n'],
    ['Home and the other Home keys', 'b' + HOME + 'a' + '\x1bOH' + '0' + '\x1b[1~' + '_\r', '_0ab\n'],
    ['Ctrl-A and Ctrl-E', 'bc\x01a\x05d\r', 'abcd\n'],
    ['End', 'ac' + HOME + END + 'd\r', 'acd\n'],
    ['Delete under the cursor', 'abxc' + LEFT + LEFT + DELETE + '\r', 'abc\n'],
    ['Delete at the end does nothing', 'ab' + DELETE + '\r', 'ab\n'],
    ['Ctrl-K kills to the end', 'setmatrix 40' + LEFT.repeat(3) + '\x0b\r', 'setmatrix\n'],
    ['Ctrl-U kills to the start', 'junk setpower' + LEFT.repeat(8) + '\x15\r', 'setpower\n'],
    ['Ctrl-W rubs out the word before', 'setmatrix 12 34\x17\r', 'setmatrix 12 \n'],
    ['Ctrl-W over trailing blanks', 'a bc   \x17\r', 'a \n'],
    ['Ctrl-D deletes under the cursor', 'abc' + HOME + '\x04\r', 'bc\n'],
    ['unbound keys and sequences insert nothing', 'a\x1b[15~\x1bb\x12b\r', 'ab\n'],
    ['UTF-8 text is kept', 'é😀\r', 'é😀\n'],
  ];
  for (const [pin, keys, line] of rows) {
    const s = session();
    s.type(keys);
    assert.deepEqual(s.handed, [line], pin);
    // The screen shows what was handed, and a fresh line under it.
    assert.equal(s.screen.text(), line.slice(0, -1).trimEnd(), pin);
  }
});

test('control characters, C0, DEL and C1, and sequences never reach the line or the screen', () => {
  /** @type {[string, string, string][]} */
  const rows = [
    // [what it pins, keys, line handed]
    ['unbound C0 controls', 'a\x00b\x1c\x1fc\x12\r', 'abc\n'],
    ['DEL is Backspace', 'ab\x7fc\r', 'ac\n'],
    ['C1 controls, NEL among them', 'ab\u0085cd\x7fe\u0080\u009f\r', 'abce\n'],
    ['the 8-bit CSI and what follows it', 'a\u009b2Jb\u009b?25lc\r', 'abc\n'],
    ['the 8-bit SS3 and its character', 'a\u008fPb\r', 'ab\n'],
    ['an 8-bit control string, up to its terminator', 'a\u0090x\u009cb\r', 'ab\n'],
    ['ESC sequences, an OSC string whole, and Alt with a key', 'a\x1b[2Jb\x1b[?1049hc\x1b]0;x\x07d\x1bxe\r', 'abcde\n'],
    ['colour and an OSC 8 link, pasted after a NUL and an O', '\x00O\x1b[31mROUGE \x1b]8;;https://example.org/\x1b\\lien\x1b]8;;\x07\x1b[0m\r',
      'OROUGE lien\n'],
    ['a lone ESC at the end of what came', 'ab\x1b', ''],
  ];
  for (const [pin, keys, line] of rows) {
    const s = session();
    s.type(keys);
    assert.deepEqual(s.handed, line === '' ? [] : [line], pin);
    // The screen model refuses any control character drawn raw.
    if (line !== '') assert.equal(s.screen.text(), line.slice(0, -1), pin);
  }
});

test('a character whose surrogate halves come apart is one character; a half alone is none', () => {
  /** @type {[string, string[], string][]} */
  const rows = [
    // [what it pins, what each call brings, line handed]
    ['the halves in two calls', ['a\ud83d', '\ude00b\r'], 'a😀b\n'],
    ['Left over the emoji, then a letter', ['x\ud83d', '\ude00', LEFT, 'y\r'], 'xy😀\n'],
    ['Backspace takes the whole emoji', ['\ud83d', '\ude00', '\ud83d', '\ude01', BACKSPACE, '!\r'], '😀!\n'],
    ['a low half alone', ['a\ude00b\r'], 'ab\n'],
    ['a high half alone inside a call', ['a\ud83db\r'], 'ab\n'],
    ['a high half whose next call brings no low half', ['a\ud83d', 'b\r'], 'ab\n'],
    ['a high half before Enter', ['a\ud83d', '\r'], 'a\n'],
  ];
  for (const [pin, calls, line] of rows) {
    const s = session();
    for (const call of calls) s.type(call);
    assert.deepEqual(s.handed, [line], pin);
    // The screen model refuses a half drawn alone, and counts the emoji's
    // two cells.
    assert.equal(s.screen.text(), line.slice(0, -1), pin);
  }
});

test('the screen follows the line across the right margin', () => {
  const typed = 'abcdefghijklmnopqrstuvwxy';  // two rows and a half at 10 columns
  /** @type {[string, number, string, string][]} */
  const rows = [
    // [what it pins, column where the line starts, keys, line]
    ['typing past the margin', 3, typed, typed],
    ['a line that ends at the margin', 0, typed.slice(0, 20), typed.slice(0, 20)],
    ['End back to the margin', 0, typed.slice(0, 20) + HOME + END, typed.slice(0, 20)],
    ['Left from the margin', 0, typed.slice(0, 20) + LEFT + 'Z', typed.slice(0, 19) + 'Z' + typed[19]],
    ['Backspace from the margin', 4, typed.slice(0, 16) + BACKSPACE + 'Z', typed.slice(0, 15) + 'Z'],
    ['insertion near the start', 3, typed + HOME + RIGHT + '12', 'a12' + typed.slice(1)],
    ['deletion on the first row', 3, typed + HOME + DELETE.repeat(4), typed.slice(4)],
    ['Backspace across a row end', 0, typed.slice(0, 11) + BACKSPACE + BACKSPACE, typed.slice(0, 9)],
    ['killing a long line', 5, typed + HOME + '\x0b' + 'ok', 'ok'],
    ['wide characters', 0, '日本語のテキスト', '日本語のテキスト'],
  ];
  for (const [pin, column, keys, line] of rows) {
    const s = session({ columns: 10, prefix: 'x'.repeat(column) });
    s.type(keys);
    const shown = s.screen.text().replace(/\n/g, '');
    assert.equal(shown, 'x'.repeat(column) + line, pin);
    // The cursor is where the editor's cursor is, counted in cells from the
    // start of the first row; one waiting to wrap is past the margin.
    const { editor, screen } = s;
    const offset = editor.start + editor.width(editor.editor.chars, editor.editor.cursor);
    assert.equal(screen.row * 10 + (screen.pendingWrap ? 10 : screen.column), offset, pin);
    // The line's rows are joined by wrapping alone, so that a resize that
    // reflows the terminal keeps it whole.
    const lastRow = screen.rows.length - 1;
    for (let row = 1; row <= lastRow; row += 1) {
      assert.ok(screen.wrapped.has(row), `${pin}: row ${row} begins a line of its own`);
    }
    s.type('\r');
    assert.deepEqual(s.handed, [line + '\n'], pin);
    // Enter starts a line of its own just below.
    assert.deepEqual([screen.row, screen.column, screen.wrapped.has(screen.row)], [lastRow + 1, 0, false], pin);
  }
});

test('a line taken off before a resize is drawn again once, for the new width', () => {
  for (const [pin, from, to, keys] of /** @type {[string, number, number, string][]} */ ([
    ['narrower', 10, 7, 'abcdefghijklmnopqrstuvwxy'],
    ['wider', 7, 12, 'abcdefghijklmnopqrstuvwxy'],
    ['at the margin', 10, 8, 'abcdefghijklmnopqrst'],
    ['with the cursor inside', 10, 6, 'abcdefghijklmnopqrstuvwxy' + HOME + RIGHT.repeat(12)],
  ])) {
    const s = session({ columns: from, prefix: 'xy' });
    s.type(keys);
    s.screen.write(s.editor.takeOff());
    s.screen.resize(to);
    s.screen.write(s.editor.putBack(to));
    const line = keys.replace(/\x1b\[[A-Z]/g, '');
    /** @type {string[]} */
    const rows = [];
    for (let at = -2; at < line.length; at += to) rows.push(line.slice(Math.max(0, at), at + to));
    rows[0] = 'xy' + rows[0];
    assert.equal(s.screen.text(), rows.join('\n'), pin);
    const offset = s.editor.start + s.editor.width(s.editor.editor.chars, s.editor.editor.cursor);
    assert.equal(s.screen.row * to + (s.screen.pendingWrap ? to : s.screen.column), offset, pin);
    s.type(HOME + 'Q\r');
    assert.deepEqual(s.handed, ['Q' + line + '\n'], pin);
  }
});

test('a line that starts where the cursor waits at the margin', () => {
  const s = session({ columns: 10, prefix: 'x'.repeat(10) });
  s.type('abc\r');
  assert.equal(s.screen.text(), 'xxxxxxxxxx\nabc');
  assert.deepEqual(s.handed, ['abc\n']);
});

test('Ctrl-C drops the line and the next line starts fresh', () => {
  const s = session();
  s.type('setmatrix 5\x03');
  assert.deepEqual(s.handed, []);
  s.type('40\r');
  assert.deepEqual(s.handed, ['40\n']);
  assert.equal(s.screen.text(), 'setmatrix 5^C\n40');
});

test('Ctrl-D on an empty line ends the input, elsewhere it does not', () => {
  const s = session();
  s.type('a\x04');
  assert.equal(s.ended(), false);
  s.type(BACKSPACE + '\x04');
  assert.equal(s.ended(), true);
  assert.deepEqual(s.handed, []);
});

test('Tab completes the command words', () => {
  const rows = [
    // [what it pins, keys, line handed, screen]
    ['one match is finished with a space', 'setm\t40\r', 'setmatrix 40\n', 'setmatrix 40'],
    ['the smiley command', ';\t\r', ';-)matrix \n', ';-)matrix'],
    ['what two matches share', 's\tp\t1\r', 'setpower 1\n', 'setpower 1'],
    ['several matches are listed', 'set\t\r', 'set\n', 'set\nsetmatrix  setpower\nset'],
    ['after other words', '12 setp\t\r', '12 setpower \n', '12 setpower'],
    ['inside a word nothing happens', 'setmx' + LEFT + '\t\r', 'setmx\n', 'setmx'],
    ['no match', 'bonj\t\r', 'bonj\n', 'bonj'],
    ['before other text, no space is added', 'setm 1' + LEFT.repeat(2) + '\t\r', 'setmatrix 1\n', 'setmatrix 1'],
  ];
  for (const [pin, keys, line, screen] of rows) {
    const s = session();
    s.type(keys);
    assert.deepEqual(s.handed, [line], pin);
    assert.equal(s.screen.text(), screen, pin);
  }
});

test('Up and Down walk the history with its rules', () => {
  const s = session();
  s.type('setmatrix 3\r\r   \r>>abc\r>>abc\rsetpower 2\r');
  // What the keys bring back, dropped again with Ctrl-C so that the history
  // stays as it is.
  const recall = (/** @type {string} */ keys) => {
    s.type(keys);
    const line = s.editor.editor.chars.join('');
    s.type('\x03');
    return line;
  };
  // Blank lines and a repeat of the line before are not kept.
  assert.equal(recall(UP), 'setpower 2');
  assert.equal(recall(UP + UP), '>>abc');
  assert.equal(recall(UP + UP + UP), 'setmatrix 3');
  assert.equal(recall(UP.repeat(10)), 'setmatrix 3');  // stops at the oldest
  // Down comes back to the line being typed, as it was.
  assert.equal(recall('new' + UP + UP + DOWN + DOWN), 'new');
  assert.equal(recall(UP + DOWN + DOWN), '');
  // A recalled line is handed as edited, and kept in its turn.
  s.type(UP + UP + BACKSPACE + '9\r');
  assert.equal(s.handed.at(-1), '>>ab9\n');
  assert.equal(recall(UP), '>>ab9');
  assert.equal(recall(UP + UP), 'setpower 2');
});

test('the history keeps the last 1000 lines', () => {
  const s = session();
  for (let i = 0; i < kHistoryLines + 5; i += 1) s.type(`>>${i}\r`);
  assert.equal(s.editor.editor.history.length, kHistoryLines);
  s.type(UP.repeat(kHistoryLines + 3) + '\r');
  assert.equal(s.handed.at(-1), '>>5\n');
});

test('a paste of many lines is taken as those lines typed', () => {
  const s = session();
  const lines = Array.from({ length: 1000 }, (_, i) => `>>w${i} setmatrix ${i}`);
  s.type(lines.join('\r') + '\r');
  assert.deepEqual(s.handed, lines.map((l) => l + '\n'));
  assert.equal(s.screen.text(), lines.join('\n'));
});
