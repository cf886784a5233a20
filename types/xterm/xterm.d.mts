// The types of web/xterm/xterm.mjs, which the build copies from
// node_modules/@xterm/xterm: xterm.js's own declarations.
export * from '@xterm/xterm';
