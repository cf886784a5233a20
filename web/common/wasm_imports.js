// What the console's WebAssembly modules and their hosts say to each other,
// named once: the functions that belvrand.wasm imports from the page
// (src/wasm/page_imports.h), which the worker gives it, the node launcher
// answers with nothing and the build checks the program against
// (tests/wasm_imports.mjs); and the one way a host completes its imports,
// in which a function that neither it nor WASI's "not supported" stands for
// fails at instantiation, by its name.

/** The module from which belvrand.wasm imports the page's functions. */
export const kPageModule = 'belvrand';

/** The page's functions, each of page_imports.h. */
export const kPageFunctions = /** @type {const} */ (['interrupt_flag', 'run_length', 'run_begins', 'run_ends']);

/** @typedef {typeof kPageFunctions[number]} PageFunction */

/** WASI's module. */
export const kWasiModule = 'wasi_snapshot_preview1';

/** WASI's error number for a function that is not supported. */
export const ERRNO_NOSYS = 52;

/**
 * `provided`, by module and name, and ENOSYS for every other WASI function
 * that `module` imports, as a WASI host answers what it does not support.
 * Throws, naming it, on any other import that `provided` lacks, and on a
 * function of `provided` that `module` does not import.
 * @param {WebAssembly.Module} module
 * @param {Record<string, Record<string, Function>>} provided
 * @returns {WebAssembly.Imports}
 */
export function completeImports(module, provided) {
  /** @type {Record<string, Record<string, Function>>} */
  const imports = {};
  const unused = new Set();
  for (const [name, functions] of Object.entries(provided)) {
    imports[name] = { ...functions };
    if (name !== kWasiModule) for (const field of Object.keys(functions)) unused.add(`${name}.${field}`);
  }
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    unused.delete(`${name}.${field}`);
    if (kind === 'function' && Object.hasOwn(imports[name] ?? {}, field)) continue;
    if (kind !== 'function' || name !== kWasiModule) {
      throw new Error(`import inconnu de son hôte : ${name}.${field} (${kind})`);
    }
    imports[name] ??= {};
    imports[name][field] = () => ERRNO_NOSYS;
  }
  if (unused.size > 0) throw new Error(`import attendu, absent du module : ${[...unused].join(', ')}`);
  return /** @type {WebAssembly.Imports} */ (imports);
}

/**
 * The exports of `instance` named in `names`, each a function, and its
 * memory. Throws, naming them, when any is missing.
 * @template {string} Name
 * @param {WebAssembly.Instance} instance
 * @param {readonly Name[]} names
 * @returns {Record<Name, Function> & {memory: WebAssembly.Memory}}
 */
export function checkedExports(instance, names) {
  const { exports } = instance;
  const missing = names.filter((name) => typeof exports[name] !== 'function');
  if (!(exports.memory instanceof WebAssembly.Memory)) missing.push(/** @type {Name} */ ('memory'));
  if (missing.length > 0) throw new Error(`export absent du module : ${missing.join(', ')}`);
  return /** @type {Record<Name, Function> & {memory: WebAssembly.Memory}} */ (/** @type {unknown} */ (exports));
}
