// The page's scripts as the browser loads them: one minified bundle for each
// entry point, made by esbuild from the same modules that the node tests
// import.
//
//   node web_bundle.mjs page <node_modules/> <web/> <out/>
// takes esbuild and xterm.js from node_modules/ (npm ci), and writes
// out/worker/worker.js (the console's worker) and out/index.html: web/index.html
// with its comments left out and, written into it, the two stylesheets, the
// page's first script (page/start.js, a classic script that runs as soon as
// it is parsed) and, at the end of the body, the page's thread (page/page.js
// with xterm.js, a module): the page and all it needs but the worker and the
// WebAssembly come in one response, and the page paints its header while the
// rest of it arrives. The page's Content Security Policy, at the top of
// index.html, is given the hashes of the two scripts written into it.
//   node web_bundle.mjs script <node_modules/> <in.js> <out.js> <web/>
// writes in.js bundled, a classic script, and minified: the service worker,
// once the build has written its files and version into it, with what it
// imports of web/ (common/protocol.js).

import crypto from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

/** What the bundles run in: every browser with module workers and JSPI's
 * or asyncify's builds. */
const kTarget = 'es2022';
/** Every character of the bundles past ASCII written as an escape: a
 * script all of one-byte characters is kept so by the browser, which reads
 * it faster (xterm.js holds box-drawing characters and symbols). */
const kCharset = 'ascii';

/** A fault of the build: said, and the build stops. */
function fail(/** @type {string} */ why) {
  console.error(`web_bundle.mjs: ${why}`);
  process.exit(1);
}

/** The text of `html` with `tag` replaced by `by`, where `tag` must be once. */
function replaceOnce(/** @type {string} */ html, /** @type {string} */ tag, /** @type {string} */ by) {
  const at = html.indexOf(tag);
  if (at < 0 || html.indexOf(tag, at + 1) >= 0) fail(`index.html has not one ${tag}`);
  return html.slice(0, at) + by + html.slice(at + tag.length);
}

/** The text that goes inside <script> or <style>: none may close it. */
function inlined(/** @type {string} */ code, /** @type {string} */ element) {
  const text = code.trim();
  if (text.toLowerCase().includes(`</${element}`)) fail(`the ${element} written into index.html would end early`);
  return text;
}

/** @typedef {typeof import('esbuild')} Esbuild */

async function page(/** @type {Esbuild} */ esbuild, /** @type {string} */ modules, /** @type {string[]} */ args) {
  if (args.length !== 2) fail('page wants <node_modules/> <web/> <out/>');
  const [webDir, outDir] = args.map((arg) => path.resolve(arg));
  const xtermDir = path.join(modules, '@xterm/xterm');
  const fitDir = path.join(modules, '@xterm/addon-fit');
  // The page imports xterm.js from the folder where the unbundled page
  // had it; the bundle takes it from its package.
  const xtermFiles = {
    'xterm.mjs': path.join(xtermDir, 'lib/xterm.mjs'),
    'addon-fit.mjs': path.join(fitDir, 'lib/addon-fit.mjs'),
  };
  /** @type {import('esbuild').Plugin} */
  const xterm = {
    name: 'xterm',
    setup(build) {
      build.onResolve({ filter: /\/xterm\/(xterm|addon-fit)\.mjs$/ }, (args) => {
        const file = xtermFiles[/** @type {keyof typeof xtermFiles} */ (path.basename(args.path))];
        return { path: file };
      });
    },
  };
  /** @type {import('esbuild').BuildOptions} */
  const common = {
    bundle: true, format: 'esm', minify: true, target: kTarget, logLevel: 'warning', charset: kCharset,
  };
  await esbuild.build({
    ...common, entryPoints: { 'worker/worker': path.join(webDir, 'worker/worker.js') }, outdir: outDir,
  });
  const pageThread = await esbuild.build({
    ...common, entryPoints: [path.join(webDir, 'page/page.js')], write: false, plugins: [xterm],
    // xterm.js's licence is a file of the folder.
    legalComments: 'none',
  });
  const start = await esbuild.build({
    ...common, format: 'iife', entryPoints: [path.join(webDir, 'page/start.js')], write: false, legalComments: 'none',
  });
  const css = await esbuild.build({
    ...common,
    stdin: {
      contents: ['xterm.css', 'page.css'].map((name) => `@import ${JSON.stringify(name)};`).join('\n'),
      resolveDir: webDir, loader: 'css',
    },
    plugins: [{
      name: 'xterm-css',
      setup(build) {
        build.onResolve({ filter: /^xterm\.css$/ }, () => ({ path: path.join(xtermDir, 'css/xterm.css') }));
        build.onResolve({ filter: /^page\.css$/ }, () => ({ path: path.join(webDir, 'page.css') }));
      },
    }],
    write: false,
    // xterm.js's licence is a file of the folder.
    legalComments: 'none',
  });
  let html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
  html = html.replace(/\n? *<!--[\s\S]*?-->/g, '');
  const startScript = inlined(start.outputFiles[0].text, 'script');
  html = replaceOnce(html, '<script type="module" src="page/start.js"></script>', `<script>${startScript}</script>`);
  // async: the page's thread runs once it is parsed, in a task of its own,
  // after what the console's worker has said by then, so that a worker
  // already done (the program from the service worker's cache) has its
  // banner shown as the page's thread ends, not after a frame drawn first.
  const pageScript = inlined(pageThread.outputFiles[0].text, 'script');
  html = replaceOnce(html, '<script type="module" src="page/page.js"></script>',
    `<script type="module" async>${pageScript}</script>`);
  // The page's policy lets through these two scripts alone, by their hashes.
  const hashes = [startScript, pageScript].map((code) => `'sha256-${crypto.createHash('sha256').update(code).digest('base64')}'`);
  html = replaceOnce(html, '{script-hashes}', hashes.join(' '));
  html = replaceOnce(html, '<link rel="stylesheet" href="xterm/xterm.css">\n', '');
  html = replaceOnce(html, '<link rel="stylesheet" href="page.css">', `<style>${inlined(css.outputFiles[0].text, 'style')}</style>`);
  const wide = html.match(/[^\0-\xff]/u);
  if (wide !== null) {
    fail(`index.html has ${JSON.stringify(wide[0])}, past Latin-1: write it as a reference, and the page stays one byte a character`);
  }
  fs.writeFileSync(path.join(outDir, 'index.html'), html);
}

async function script(/** @type {Esbuild} */ esbuild, /** @type {string[]} */ [input, output, webDir]) {
  if (webDir === undefined) fail('script wants <node_modules/> <in.js> <out.js> <web/>');
  // Its imports are found from web/, where its source is, not from the
  // folder of the copy that the build wrote its version into.
  await esbuild.build({
    stdin: { contents: fs.readFileSync(input, 'utf8'), resolveDir: path.resolve(webDir), sourcefile: path.basename(input) },
    bundle: true, format: 'iife', outfile: output, target: kTarget, logLevel: 'warning', charset: kCharset,
    // Its names kept: its version is read by the name of kPrecache.
    minifyWhitespace: true, minifySyntax: true, banner: { js: "'use strict';" },
  });
}

const [mode, modulesArg, ...rest] = process.argv.slice(2);
if ((mode !== 'page' && mode !== 'script') || modulesArg === undefined) {
  fail('usage: node web_bundle.mjs page <node_modules/> <web/> <out/> | script <node_modules/> <in.js> <out.js> <web/>');
}
const modules = path.resolve(modulesArg);
/** @type {Esbuild} */
const esbuild = await import(pathToFileURL(createRequire(path.join(modules, 'x.js')).resolve('esbuild')).href);
if (mode === 'page') await page(esbuild, modules, rest);
else await script(esbuild, rest);
