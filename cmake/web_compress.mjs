// The precompressed siblings of a file of the page, for hosts that send
// them in place of the file to a browser that takes their encoding (nginx's
// gzip_static and brotli_static, Caddy's `precompressed`): FILE.br, brotli at
// its best quality, and FILE.gz, gzip at its best level. Both are made the
// same from the same bytes, with no name or time in them, so the zip is the
// same at each build.
//
//   node web_compress.mjs FILE...

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

/** Text modes brotli is told of; anything else is bytes. */
const kTextExtensions = new Set(['.html', '.js', '.mjs', '.css', '.webmanifest', '.json', '.svg', '.txt', '']);

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node web_compress.mjs FILE...');
  process.exit(2);
}
for (const file of files) {
  const bytes = fs.readFileSync(file);
  const brotli = zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_MODE]: kTextExtensions.has(path.extname(file))
        ? zlib.constants.BROTLI_MODE_TEXT : zlib.constants.BROTLI_MODE_GENERIC,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  // node's gzip header carries no name and a time of 0.
  const gzip = zlib.gzipSync(bytes, { level: zlib.constants.Z_BEST_COMPRESSION });
  fs.writeFileSync(`${file}.br`, brotli);
  fs.writeFileSync(`${file}.gz`, gzip);
}
