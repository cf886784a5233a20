// The imports of a WebAssembly module of the console's, completed: whatever
// it imports that its host does not give answers ENOSYS, WASI's "not
// supported".

/** WASI's error number for a function that is not supported. */
export const ERRNO_NOSYS = 52;

/**
 * `provided`, by module and name, and for every other function that
 * `module` imports, one that answers ENOSYS.
 * @param {WebAssembly.Module} module
 * @param {Record<string, Record<string, Function>>} provided
 * @returns {WebAssembly.Imports}
 */
export function completeImports(module, provided) {
  /** @type {Record<string, Record<string, Function>>} */
  const imports = {};
  for (const [name, functions] of Object.entries(provided)) imports[name] = { ...functions };
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[name] ??= {};
    imports[name][field] ??= () => ERRNO_NOSYS;
  }
  return /** @type {WebAssembly.Imports} */ (imports);
}
