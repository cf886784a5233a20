// Checks what a WebAssembly console imports: WASI preview1 functions from
// "wasi_snapshot_preview1", and from "belvrand" exactly the four functions
// of src/wasm/page_imports.h, which the page's worker gives it. Anything
// else would leave the page or node unable to start it.
//   node wasm_imports.mjs belvrand.wasm
import { readFile } from 'node:fs/promises';

const hostFunctions = ['interrupt_flag', 'run_begins', 'run_ends', 'run_length'];
const module = await WebAssembly.compile(await readFile(process.argv[2]));
const problems = [];
const fromHost = [];
for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
  if (kind !== 'function') {
    problems.push(`imports the ${kind} ${from}.${name}`);
  } else if (from === 'belvrand') {
    fromHost.push(name);
  } else if (from !== 'wasi_snapshot_preview1') {
    problems.push(`imports ${from}.${name}`);
  }
}
if (fromHost.sort().join() !== hostFunctions.join()) {
  problems.push(`imports [${fromHost}] from "belvrand", not [${hostFunctions}]`);
}
const exported = WebAssembly.Module.exports(module).map((e) => e.name).sort();
if (exported.join() !== '_start,memory') {
  problems.push(`exports [${exported}], not [_start,memory]`);
}
for (const problem of problems) console.error(`${process.argv[2]} ${problem}`);
process.exitCode = problems.length === 0 ? 0 : 1;
