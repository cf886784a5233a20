// The WASI functions that belvrand.wasm imports, over the program's memory:
// its arguments, its three standard streams as the page's terminal, and its
// exit. What a stream does with the bytes is the worker's; a read or a write
// may give a Promise, and then the program waits for it, suspended as the
// build suspends it.

import { completeImports, kPageModule, kWasiModule } from '../common/wasm_imports.js';

// WASI's error numbers and file types used here.
export const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const FILETYPE_CHARACTER_DEVICE = 2;

/** The program's arguments: its name alone, zero-terminated. */
const kArguments = new TextEncoder().encode('belvrand\0');

/** Thrown by proc_exit to leave the program with its status. */
export class Exit {
  constructor(/** @type {number} */ status) {
    this.status = status;
  }
}

/**
 * @typedef {object} Streams
 * @property {(fd: 1 | 2, bytes: Uint8Array) => number | Promise<number>} write
 *   takes the bytes written to standard output or error; gives an errno
 * @property {(room: number) => Uint8Array | Promise<Uint8Array>} read
 *   gives at most `room` bytes of standard input, none at its end
 */

/**
 * The import object for `module`: WASI's functions over `streams`, the
 * page's own functions `page` (the module "belvrand"), and ENOSYS for the
 * other WASI functions; an import of any other name fails, by its name.
 * `suspending` wraps the imports that may give a Promise; `memory()` is the
 * program's memory, once it is instantiated.
 * @param {WebAssembly.Module} module
 * @param {{streams: Streams, page: Record<import('../common/wasm_imports.js').PageFunction, Function>,
 *   memory: () => WebAssembly.Memory,
 *   suspending: (fn: (...args: any[]) => unknown) => Function}} host
 */
export function hostImports(module, { streams, page, memory, suspending }) {
  const bytesAt = (/** @type {number} */ pointer, /** @type {number} */ length) =>
    new Uint8Array(memory().buffer, pointer, length);
  const view = () => new DataView(memory().buffer);

  /** The iovecs at `iovs`, as {base, length} pairs. */
  const vectors = (/** @type {number} */ iovs, /** @type {number} */ count) => {
    const data = view();
    return Array.from({ length: count }, (_, i) => ({
      base: data.getUint32(iovs + 8 * i, true),
      length: data.getUint32(iovs + 8 * i + 4, true),
    }));
  };

  /** @type {(fd: number, iovs: number, count: number, writtenOut: number) => number | Promise<number>} */
  const fdWrite = (fd, iovs, count, writtenOut) => {
    if (fd !== 1 && fd !== 2) return ERRNO_BADF;
    const pieces = vectors(iovs, count);
    const bytes = new Uint8Array(pieces.reduce((size, piece) => size + piece.length, 0));
    let at = 0;
    for (const { base, length } of pieces) {
      bytes.set(bytesAt(base, length), at);
      at += length;
    }
    view().setUint32(writtenOut, bytes.length, true);
    return streams.write(fd, bytes);
  };

  /** @type {(fd: number, iovs: number, count: number, readOut: number) => number | Promise<number>} */
  const fdRead = (fd, iovs, count, readOut) => {
    if (fd !== 0) return ERRNO_BADF;
    const pieces = vectors(iovs, count);
    const room = pieces.reduce((size, piece) => size + piece.length, 0);
    const copy = (/** @type {Uint8Array} */ bytes) => {
      let at = 0;
      for (const { base, length } of pieces) {
        const part = bytes.subarray(at, at + length);
        bytesAt(base, part.length).set(part);
        at += part.length;
      }
      view().setUint32(readOut, bytes.length, true);
      return ERRNO_SUCCESS;
    };
    const bytes = streams.read(room);
    return bytes instanceof Promise ? bytes.then(copy) : copy(bytes);
  };

  /** @type {(fd: number, statOut: number) => number} */
  const fdFdstatGet = (fd, statOut) => {
    if (fd > 2) return ERRNO_BADF;
    // The three standard streams are the page's terminal.
    const data = view();
    for (let i = 0; i < 24; i += 4) data.setUint32(statOut + i, 0, true);
    data.setUint8(statOut, FILETYPE_CHARACTER_DEVICE);
    data.setBigUint64(statOut + 8, 0xffffffffn, true);
    return ERRNO_SUCCESS;
  };

  return completeImports(module, {
    [kWasiModule]: {
      args_get: (/** @type {number} */ pointersOut, /** @type {number} */ bytesOut) => {
        view().setUint32(pointersOut, bytesOut, true);
        bytesAt(bytesOut, kArguments.length).set(kArguments);
        return ERRNO_SUCCESS;
      },
      args_sizes_get: (/** @type {number} */ countOut, /** @type {number} */ sizeOut) => {
        view().setUint32(countOut, 1, true);
        view().setUint32(sizeOut, kArguments.length, true);
        return ERRNO_SUCCESS;
      },
      fd_write: suspending(fdWrite),
      fd_read: suspending(fdRead),
      fd_fdstat_get: fdFdstatGet,
      proc_exit: (/** @type {number} */ status) => {
        throw new Exit(status);
      },
    },
    [kPageModule]: page,
  });
}
