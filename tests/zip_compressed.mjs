// The precompressed siblings in an unpacked zip: for each name, NAME.br is
// brotli and NAME.gz is gzip of exactly NAME's bytes, so a host that sends
// either in place of NAME sends the same file.
//
//   node zip_compressed.mjs <folder> NAME...

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [folder, ...names] = process.argv.slice(2);
if (folder === undefined || names.length === 0) {
  console.error('usage: node zip_compressed.mjs <folder> NAME...');
  process.exit(2);
}
const kDecoders = { br: zlib.brotliDecompressSync, gz: zlib.gunzipSync };
const faults = [];
for (const name of names) {
  const bytes = fs.readFileSync(path.join(folder, name));
  for (const [suffix, decode] of Object.entries(kDecoders)) {
    const sibling = `${name}.${suffix}`;
    let decoded;
    try {
      decoded = decode(fs.readFileSync(path.join(folder, sibling)));
    } catch (error) {
      faults.push(`${sibling} does not decompress: ${error instanceof Error ? error.message : error}`);
      continue;
    }
    if (!decoded.equals(bytes)) faults.push(`${sibling} decompresses to ${decoded.length} bytes that are not ${name}'s ${bytes.length}`);
  }
}
if (faults.length > 0) {
  console.error(faults.join('\n'));
  process.exit(1);
}
console.log(`the .br and .gz of ${names.length} files decompress to them`);
