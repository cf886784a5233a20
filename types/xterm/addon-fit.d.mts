// The types of web/xterm/addon-fit.mjs, which the build copies from
// node_modules/@xterm/addon-fit: the addon's own declarations.
export * from '@xterm/addon-fit';
