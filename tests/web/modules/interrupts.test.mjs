// What Ctrl-C does in the console's worker: nothing to the program outside a
// run, the run's flag set by the first during a run, the program ended by a
// second before the run stops; over a memory of its own.
//
//   node --test tests/web/modules/interrupts.test.mjs
import assert from 'node:assert/strict';
import test from 'node:test';

import { Interrupts } from '../../../web/worker/interrupts.js';

/** Where the program keeps its flag in these tests. */
const kFlag = 8;

test('Ctrl-C asks a run to stop, a second ends the program, and outside a run it does nothing', () => {
  /** @typedef {'flag' | 'begins' | 'ends' | 'start' | 'ctrl-c'} Step */
  /** @type {[string, Step[], string[], number][]} */
  const rows = [
    // [what the row pins, the steps, what each Ctrl-C does, the flag after]
    ['before the program runs', ['ctrl-c'], ['nothing'], 0],
    ['outside a run', ['start', 'flag', 'ctrl-c', 'ctrl-c'], ['nothing', 'nothing'], 0],
    ['a run before the program has told its flag', ['start', 'begins', 'ctrl-c'], ['nothing'], 0],
    ['the first of a run sets the flag', ['start', 'flag', 'begins', 'ctrl-c'], ['stop-run'], 1],
    ['a second before the run stops ends the program', ['start', 'flag', 'begins', 'ctrl-c', 'ctrl-c'],
      ['stop-run', 'end'], 1],
    ['after the run has ended', ['start', 'flag', 'begins', 'ends', 'ctrl-c'], ['nothing'], 0],
    ['each run counts its own', ['start', 'flag', 'begins', 'ctrl-c', 'ends', 'begins', 'ctrl-c'],
      ['stop-run', 'stop-run'], 1],
  ];
  for (const [what, steps, actions, flag] of rows) {
    /** @type {WebAssembly.Memory | null} */
    let memory = null;
    const interrupts = new Interrupts(() => memory);
    const done = [];
    for (const step of steps) {
      if (step === 'start') memory = new WebAssembly.Memory({ initial: 1 });
      else if (step === 'flag') interrupts.flagAt(kFlag);
      else if (step === 'begins') interrupts.runBegins();
      else if (step === 'ends') interrupts.runEnds();
      else done.push(interrupts.interrupt());
    }
    assert.deepEqual(done, actions, what);
    const memoryNow = /** @type {WebAssembly.Memory | null} */ (memory);
    if (memoryNow !== null) assert.equal(new Int32Array(memoryNow.buffer)[kFlag / 4], flag, `${what}: the flag`);
  }
});
