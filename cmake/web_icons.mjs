// The page's icons, made by the build: a frame of the console's own matrix
// run, drawn as the page's picture draws one (byte 16 * y + x at (x, y), in
// green, rgb(0, byte, 0)), each byte a square of pixels with no smoothing.
// The frame is the third of "setmatrix 3 setpower 1 ;-)matrix", the one
// that docs/page.png shows, as the console writes it under
// node. To make them again by hand:
//
//   node cmake/web_icons.mjs <build>/belvrand.mjs <build>/web
//
// writes there icon-192.png and icon-512.png, the frame from edge to edge,
// and icon-maskable-512.png, the frame inside the circle that a launcher's
// mask keeps (80 % of the width), on the page's background.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

/** The page's background, in page.css. */
const kBackground = [0x10, 0x10, 0x10];

/** What the console writes for `input`, run by the launcher `launcher`. */
function consoleOutput(/** @type {string} */ launcher, /** @type {string} */ input) {
  const result = spawnSync(process.execPath, [launcher], { input, maxBuffer: 1 << 20, timeout: 60_000 });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`${launcher} exited with ${result.status}: ${result.stderr}`);
  return result.stdout;
}

/** The last frame of the run of three frames, 256 bytes. */
function iconFrame(/** @type {string} */ launcher) {
  const before = consoleOutput(launcher, 'setmatrix 3 setpower 1\n').length;
  const output = consoleOutput(launcher, 'setmatrix 3 setpower 1 ;-)matrix\n');
  if (output.length !== before + 3 * 256 + 1) {
    throw new Error(`the run wrote ${output.length - before} bytes, not three frames and a line end`);
  }
  return output.subarray(before + 2 * 256, before + 3 * 256);
}

/** A PNG chunk: its length, type, data and CRC. */
function chunk(/** @type {string} */ type, /** @type {Buffer} */ data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A square PNG of `size` pixels, 8-bit RGB, from `pixel(x, y)`. */
function png(/** @type {number} */ size, /** @type {(x: number, y: number) => number[]} */ pixel) {
  const row = 1 + 3 * size;
  const raw = Buffer.alloc(row * size); // each row: filter 0, then its pixels
  for (let y = 0; y < size; y += 1) {
    for (let x = 0; x < size; x += 1) raw.set(pixel(x, y), y * row + 1 + 3 * x);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bits a channel
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** An icon of `size` pixels: the frame, each byte `cell` pixels square,
 * in the middle, the page's background around it. */
function icon(/** @type {Uint8Array} */ frame, /** @type {number} */ size, /** @type {number} */ cell) {
  const margin = (size - 16 * cell) / 2;
  if (!Number.isInteger(margin) || margin < 0) throw new Error(`no frame of ${cell}-pixel bytes in ${size} pixels`);
  return png(size, (x, y) => {
    const column = Math.floor((x - margin) / cell);
    const line = Math.floor((y - margin) / cell);
    if (column < 0 || column > 15 || line < 0 || line > 15) return kBackground;
    return [0, frame[16 * line + column], 0];
  });
}

const [launcher, out] = process.argv.slice(2);
if (!launcher || !out) {
  process.stderr.write('usage: node web_icons.mjs <belvrand.mjs> <folder>\n');
  process.exit(2);
}
const frame = iconFrame(launcher);
// The maskable icon's frame, 288 pixels, has its corners 204 pixels from the
// middle, inside the 205 that the mask keeps.
const icons = { 'icon-192.png': [192, 12], 'icon-512.png': [512, 32], 'icon-maskable-512.png': [512, 18] };
fs.mkdirSync(out, { recursive: true });
for (const [name, [size, cell]] of Object.entries(icons)) {
  fs.writeFileSync(path.join(out, name), icon(frame, size, cell));
}
