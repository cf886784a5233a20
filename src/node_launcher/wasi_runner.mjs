// Runs a WASI (preview1) program under node on this process's own standard
// streams: its bytes as they are, its exit status as node's. The node
// launcher belvrand.mjs runs belvrand.wasm with it; as a program,
//   node wasi_runner.mjs PROGRAM.wasm [ARGS]
// it runs any of the build's programs, the tests' among them.
//
// The program's functions from the module "belvrand" (page_imports.h) do
// nothing here: the page's worker is their real host. At a terminal, Ctrl-C
// then ends node itself, whose one thread is inside the program. Their names
// are the page's list (web/common/wasm_imports.js), which the build copies
// beside this file.
import { readFile } from 'node:fs/promises';
import { pathToFileURL } from 'node:url';
import { kPageFunctions, kPageModule } from './wasm_imports.mjs';

/// node:wasi, without the warning it gives that it is experimental: the
/// program's standard error carries nothing but the program's own bytes.
async function importWasi() {
  const emitWarning = process.emitWarning;
  process.emitWarning = function (warning, ...rest) {
    const text = String(warning?.message ?? warning);
    const type = typeof rest[0] === 'string' ? rest[0] : rest[0]?.type;
    if (type === 'ExperimentalWarning' && text.startsWith('WASI ')) return;
    return emitWarning.call(this, warning, ...rest);
  };
  try {
    return (await import('node:wasi')).WASI;
  } finally {
    process.emitWarning = emitWarning;
  }
}

const hostFunctions = Object.fromEntries(kPageFunctions.map((name) => [name, () => {}]));

/// Runs the WASI program in the file `program` (a path or a file: URL) with
/// `args` as its arguments, the first being its name, and no environment.
/// Returns its exit status.
export async function runWasi(program, args) {
  const WASI = await importWasi();
  const wasi = new WASI({ version: 'preview1', args, env: {}, returnOnExit: true });
  const module = await WebAssembly.compile(await readFile(program));
  const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: wasi.wasiImport,
    [kPageModule]: hostFunctions,
  });
  return wasi.start(instance);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [program, ...args] = process.argv.slice(2);
  process.exitCode = await runWasi(program, [program, ...args]);
}
