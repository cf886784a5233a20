#!/usr/bin/env node
// belvrand under node: runs the belvrand.wasm beside this file on the
// standard streams, with this command's arguments, and exits with its status.
// Node ignores SIGPIPE, so a closed output pipe is a failed write, reported
// as on Windows. At a terminal, Ctrl-C ends node (wasi_runner.mjs).
import { runWasi } from './wasi_runner.mjs';

process.exitCode = await runWasi(new URL('belvrand.wasm', import.meta.url), [
  'belvrand',
  ...process.argv.slice(2),
]);
