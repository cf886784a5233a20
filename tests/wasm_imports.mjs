// Checks what a WebAssembly console imports: WASI preview1 functions from
// "wasi_snapshot_preview1", and from "belvrand" exactly the four functions
// of src/wasm/page_imports.h, which the page's worker gives it. Anything
// else would leave the page or node unable to start it. With a second file,
// the asyncified build of the first: it must import exactly what the first
// imports, and export asyncify's functions besides, which the page's worker
// calls to suspend it.
//   node wasm_imports.mjs belvrand.wasm [belvrand-asyncify.wasm]
import { readFile } from 'node:fs/promises';

const hostFunctions = ['interrupt_flag', 'run_begins', 'run_ends', 'run_length'];
const asyncifyFunctions = [
  'asyncify_get_state',
  'asyncify_start_rewind',
  'asyncify_start_unwind',
  'asyncify_stop_rewind',
  'asyncify_stop_unwind',
];
const [program, asyncified] = process.argv.slice(2);
const problems = [];

const compile = async (file) => WebAssembly.compile(await readFile(file));
const importNames = (module) =>
  WebAssembly.Module.imports(module).map((i) => `${i.module}.${i.name}:${i.kind}`).sort();
const exportNames = (module) => WebAssembly.Module.exports(module).map((e) => e.name).sort();

const module = await compile(program);
const fromHost = [];
for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
  if (kind !== 'function') {
    problems.push(`${program} imports the ${kind} ${from}.${name}`);
  } else if (from === 'belvrand') {
    fromHost.push(name);
  } else if (from !== 'wasi_snapshot_preview1') {
    problems.push(`${program} imports ${from}.${name}`);
  }
}
if (fromHost.sort().join() !== hostFunctions.join()) {
  problems.push(`${program} imports [${fromHost}] from "belvrand", not [${hostFunctions}]`);
}
if (exportNames(module).join() !== '_start,memory') {
  problems.push(`${program} exports [${exportNames(module)}], not [_start,memory]`);
}

if (asyncified !== undefined) {
  const other = await compile(asyncified);
  if (importNames(other).join() !== importNames(module).join()) {
    problems.push(`${asyncified} imports [${importNames(other)}], not [${importNames(module)}]`);
  }
  const expected = ['_start', ...asyncifyFunctions, 'memory'].sort();
  if (exportNames(other).join() !== expected.join()) {
    problems.push(`${asyncified} exports [${exportNames(other)}], not [${expected}]`);
  }
}
for (const problem of problems) console.error(problem);
process.exitCode = problems.length === 0 ? 0 : 1;
