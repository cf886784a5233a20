// What the console answers on its way to the terminal: its output split at
// the marks where it took a line typed, each line's echo drawn there, after
// the output before it, the lines taken kept at once, and the worker told
// that it may write on as the terminal shows each piece of a long message
// and once it has shown the whole message, with a run's last frame.
//
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/answer_flow.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { AnswerFlow, kCancel } from '../../../web/page/answer_flow.js';
import { kPieceBytes, OutputQueue } from '../../../web/page/output_queue.js';
import { Typing } from '../../../web/page/input/typing.js';
import { rules } from './built_rules.mjs';

/** @typedef {import('../../../web/page/output_queue.js').Data} Data */

const text = (/** @type {Data} */ data) => (typeof data === 'string' ? data : new TextDecoder().decode(data));
const bytes = (/** @type {string} */ data) => new TextEncoder().encode(data);

/** A page whose terminal parses a write only when told, its cursor after
 * what it has parsed: the flow, and a transcript of what happened, in
 * order. */
function page() {
  let column = 0;
  /** @type {[Data, () => void][]} */
  const writes = [];
  /** @type {string[]} */
  const events = [];
  const terminal = {
    write(/** @type {Data} */ data, /** @type {() => void} */ callback) {
      writes.push([data, callback]);
    },
  };
  const output = new OutputQueue(terminal);
  const typing = new Typing({ columns: 80, rules: { ...rules.line, complete: () => ({ matched: false }) }, history: [] });
  const flow = new AnswerFlow({
    output,
    announcer: {
      output: (data) => events.push(`announce ${text(data)}`),
      answered: () => events.push('answered'),
    },
    typing,
    column: () => column,
    keep: (lines) => events.push(`keep ${JSON.stringify(lines)}`),
    acknowledge: (size, window) => {
      assert.ok(window > 0, 'a window to write on');
      events.push(`ack ${size}`);
    },
    frameShown: (frames, frame) => events.push(`frame ${frames} of ${frame.length} bytes`),
  });
  return {
    flow,
    output,
    typing,
    events,
    /** The terminal parses the oldest write it was handed: its size noted. */
    parseOne() {
      const [data, callback] = /** @type {[Data, () => void]} */ (writes.shift());
      events.push(`shown ${data.length} bytes`);
      callback();
    },
    /** The terminal parses everything it was handed, in order: each write
     * noted. */
    parseAll() {
      for (let write = writes.shift(); write !== undefined; write = writes.shift()) {
        const shown = text(write[0]);
        events.push(`shown ${JSON.stringify(shown)}`);
        const lineStart = shown.lastIndexOf('\n') + 1;
        column = lineStart === 0 ? column + shown.length : shown.length - lineStart;
        write[1]();
      }
    },
  };
}

/** An `out` message of `shown`, the console taking a line at each of
 * `reads`. */
const out = (/** @type {string} */ shown, /** @type {number[]} */ reads, /** @type {object} */ more = {}) =>
  ({ type: /** @type {const} */ ('out'), shown: bytes(shown), kept: shown.length, reads, ...more });

test('a paste\'s echoes go where the console took each line, after the answer before it', () => {
  const { flow, typing, events, parseAll } = page();
  typing.type('setmatrix 3\r?\r');
  flow.take(out('banner\nanswer\nrest', [7, 14]));
  // Nothing is acknowledged before the terminal has shown it.
  assert.ok(!events.some((event) => event.startsWith('ack')), events.join('\n'));
  parseAll();
  assert.deepEqual(events, [
    'announce banner\n', 'answered', 'announce answer\n', 'answered',
    'keep ["setmatrix 3","?"]', 'announce rest',
    'shown "banner\\n"', `shown ${JSON.stringify(`${kCancel}setmatrix 3\r\x1b[11C\r\n`)}`,
    'shown "answer\\n"', `shown ${JSON.stringify(`${kCancel}?\r\x1b[1C\r\n`)}`,
    'shown "rest"', 'ack 18',
  ]);
});

test('output that ends where the console takes a line is acknowledged after that line\'s echo', () => {
  const { flow, typing, events, parseAll } = page();
  typing.type('>>abc\r');
  flow.take(out('prompt > ', [9]));
  parseAll();
  assert.deepEqual(events.filter((event) => event.startsWith('shown') || event.startsWith('ack')), [
    'shown "prompt > "', `shown ${JSON.stringify(`${kCancel}>>abc\r\x1b[14C\r\n`)}`, 'ack 9',
  ]);
});

test('a run\'s last frame is shown with the acknowledgement, and a message without lines keeps none', () => {
  const { flow, events, parseAll } = page();
  const frame = new Uint8Array(256).fill(1);
  flow.take(out('x'.repeat(512), [], { frames: 2, frame }));
  assert.deepEqual(events, [`announce ${'x'.repeat(512)}`]);
  parseAll();
  assert.deepEqual(events.slice(-2), ['ack 512', 'frame 2 of 256 bytes']);
  assert.ok(!events.some((event) => event.startsWith('keep')));
});

test('a long message is acknowledged piece by piece as the terminal shows it, its frame with the last', () => {
  const { flow, events, parseOne } = page();
  const frame = new Uint8Array(256).fill(1);
  flow.take(out('x'.repeat(2 * kPieceBytes + 10), [], { frames: 3, frame }));
  parseOne();
  // The worker may write on while the rest of the message waits its turn.
  assert.deepEqual(events.slice(1), [`shown ${kPieceBytes} bytes`, `ack ${kPieceBytes}`]);
  parseOne();
  parseOne();
  assert.deepEqual(events.slice(3), [
    `shown ${kPieceBytes} bytes`, `ack ${kPieceBytes}`, 'shown 10 bytes', 'ack 10', 'frame 3 of 256 bytes',
  ]);
});

test('a fast terminal\'s worker is told each time an eighth of its window is shown', () => {
  const { flow, output, events, parseOne } = page();
  output.ahead = () => 2 * 1024 * 1024;
  flow.take(out('x'.repeat(24 * kPieceBytes), []));
  for (let i = 0; i < 24; i += 1) parseOne();
  assert.deepEqual(events.filter((event) => event.startsWith('ack')), ['ack 262144', 'ack 262144', 'ack 262144']);
});

test('the end of input, which the console takes as a line, is kept nowhere and echoes no text', () => {
  const { flow, typing, events, parseAll } = page();
  // Ctrl-D on an empty line: the end of input, which the console takes as a
  // line of its own.
  typing.type('\x04');
  flow.take(out('bye\n', [4]));
  parseAll();
  assert.deepEqual(events.filter((event) => !event.startsWith('announce')),
    ['answered', 'shown "bye\\n"', `shown ${JSON.stringify(kCancel)}`, 'ack 4']);
});
