// Checks what a WebAssembly console imports: WASI preview1 functions from
// "wasi_snapshot_preview1", and from "belvrand" exactly the page's functions
// (web/common/wasm_imports.js, as src/wasm/page_imports.h declares them),
// which the page's worker gives it. Anything else would leave the page or
// node unable to start it. With a second file, the asyncified build of the
// first: it must import exactly what the first imports, and export
// asyncify's functions besides, which the page's worker calls to suspend it.
// With --rules, rules.wasm: it imports nothing, and exports its memory and
// the functions that the page calls (web/page/rules.js), and no other.
//   node wasm_imports.mjs belvrand.wasm [belvrand-asyncify.wasm]
//   node wasm_imports.mjs --rules rules.wasm
import { readFile } from 'node:fs/promises';
import { kPageFunctions, kPageModule, kWasiModule } from '../web/common/wasm_imports.js';
import { kRulesExports } from '../web/page/rules.js';

const hostFunctions = [...kPageFunctions].sort();
const asyncifyFunctions = [
  'asyncify_get_state',
  'asyncify_start_rewind',
  'asyncify_start_unwind',
  'asyncify_stop_rewind',
  'asyncify_stop_unwind',
];
const problems = [];

const compile = async (file) => WebAssembly.compile(await readFile(file));
const importNames = (module) =>
  WebAssembly.Module.imports(module).map((i) => `${i.module}.${i.name}:${i.kind}`).sort();
const exportNames = (module) => WebAssembly.Module.exports(module).map((e) => e.name).sort();

if (process.argv[2] === '--rules') {
  const rules = process.argv[3];
  const module = await compile(rules);
  if (importNames(module).length > 0) problems.push(`${rules} imports [${importNames(module)}]`);
  // _initialize is the reactor's own start, which the page calls too.
  const expected = ['_initialize', ...kRulesExports, 'memory'].sort();
  if (exportNames(module).join() !== expected.join()) {
    problems.push(`${rules} exports [${exportNames(module)}], not [${expected}]`);
  }
  for (const problem of problems) console.error(problem);
  process.exit(problems.length === 0 ? 0 : 1);
}

const [program, asyncified] = process.argv.slice(2);

const module = await compile(program);
const fromHost = [];
for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
  if (kind !== 'function') {
    problems.push(`${program} imports the ${kind} ${from}.${name}`);
  } else if (from === kPageModule) {
    fromHost.push(name);
  } else if (from !== kWasiModule) {
    problems.push(`${program} imports ${from}.${name}`);
  }
}
if (fromHost.sort().join() !== hostFunctions.join()) {
  problems.push(`${program} imports [${fromHost}] from "${kPageModule}", not [${hostFunctions}]`);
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
