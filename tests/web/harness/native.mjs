// The native console, which says what the page's console must write: its
// standard output for the lines typed.

import { spawnSync } from 'node:child_process';

/** What the native console writes on standard output for `input`. */
export function native(/** @type {string | Uint8Array} */ input) {
  const nativeProgram = process.env.BELVRAND_NATIVE;
  if (!nativeProgram) throw new Error('BELVRAND_NATIVE names no program');
  const result = spawnSync(nativeProgram, [], { input, maxBuffer: 1 << 30, timeout: 30_000 });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${nativeProgram} exited with ${result.status}: ${result.stderr}`);
  return result.stdout;
}

/** The lines as the console reads them once typed: each with its "\n". */
export function typed(/** @type {string[]} */ ...lines) {
  return lines.map((line) => `${line}\n`).join('');
}

/** Splits a saved interrupted run into its parts: the bytes before the run
 * (`prefixLength` of them), the frames, and what follows "\nAnimation
 * interrompue.\n". Returns {count, frames, rest} or throws. */
export function splitInterrupted(/** @type {Buffer} */ saved, /** @type {number} */ prefixLength) {
  const message = Buffer.from('\nAnimation interrompue.\n');
  const at = saved.indexOf(message, prefixLength);
  if (at < 0) throw new Error('the saved output says nothing of an interruption');
  const frameBytes = at - prefixLength;
  if (frameBytes % 256 !== 0) throw new Error(`${frameBytes} bytes of frames before the interruption, not whole frames`);
  return {
    count: frameBytes / 256,
    frames: saved.subarray(prefixLength, at),
    rest: saved.subarray(at + message.length),
  };
}
