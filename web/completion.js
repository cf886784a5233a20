// Tab's completion rule, from the console's own code: completion.wasm, a
// small WebAssembly module built from the same source as the program's.

/** Instantiates the module from its bytes and returns
 * complete(before, after), which gives {matched, insertion, listing} for the
 * text around the cursor. */
export async function loadCompletion(bytes) {
  const module = await WebAssembly.compile(bytes);
  // The rule calls nothing outside itself; whatever the C library names
  // answers "not supported".
  const imports = {};
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[name] ??= {};
    imports[name][field] = () => 52;
  }
  const instance = await WebAssembly.instantiate(module, imports);
  const rule = instance.exports;
  rule._initialize?.();
  const capacity = rule.line_capacity();

  return (before, after) => {
    const cursor = Array.from(before, (c) => c.codePointAt(0));
    const rest = Array.from(after, (c) => c.codePointAt(0));
    if (cursor.length + rest.length > capacity) return { matched: false };
    const line = new Uint32Array(rule.memory.buffer, rule.line_buffer(), capacity);
    line.set(cursor);
    line.set(rest, cursor.length);
    const length = rule.complete(cursor.length, rest.length);
    if (length < 0) return { matched: false };
    const answer = new Uint32Array(rule.memory.buffer, rule.answer_buffer(), length);
    const text = String.fromCodePoint(...answer);
    return rule.answer_is_listing()
      ? { matched: true, insertion: '', listing: text }
      : { matched: true, insertion: text, listing: '' };
  };
}
