// The page as an app that a visitor keeps: installed from its manifest with
// the console's own icons, working with its server gone after one visit,
// taking a new version at the next visits while an open page keeps its
// own, running as before without a service worker, and a session shared as
// a link that replays it.
//
//   BELVRAND_WEB_DIR=<the page's folder> BELVRAND_NATIVE=<native belvrand> \
//     BELVRAND_RUN=<chromium, chromium-asyncify, firefox or webkit> \
//     BELVRAND_CMAKE=<cmake> node --test tests/web/app.test.mjs
//
// A test that needs its own origin, for a service worker of its own, serves
// the page on a server of its own; a new version is a copy of the page
// changed, stamped by the build's own step (cmake/web_version.cmake).

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { kHostHeaders, native, serve, typed } from './harness/index.mjs';
import { assertBytes, checkInterrupted, Enter, kLongRun, key, pageSuite } from './suite.mjs';
import { kUpdateReady } from '../../web/page/offline.js';

/** @typedef {import('./harness/console_page.mjs').ConsolePage} ConsolePage */
/** @typedef {import('node:test').TestContext} TestContext */

const suite = pageSuite();
const { test, withPage } = suite;

const kSourceDir = fileURLToPath(new URL('../../', import.meta.url));
/** What the second version of the page writes on screen before the banner:
 * its worker, and its worker once it finds the program that only a worker
 * fetches to be the second version's. */
const kMarks = ['[worker.js, version 2]', '[its program, version 2]'];
/** What the second version's programs have more than the first's: a
 * custom section, which leaves a program as it runs. */
const kSecondProgramTail = Buffer.from([0x00, 0x0b, 0x02, ...Buffer.from('v2belvrand')]);

/** The frame that the icons draw: the last of a short run, as the native
 * console writes it. */
function iconFrame() {
  const before = native(typed('setmatrix 3 setpower 1')).length;
  return Array.from(native(typed('setmatrix 3 setpower 1 ;-)matrix')).subarray(before + 512, before + 768));
}

/** The version that the service worker of the folder `dir` carries. */
function versionIn(/** @type {string} */ dir) {
  // As the build stamps it, minified, or as web_version.cmake stamps it.
  const found = /\bkPrecache ?= ?\{ ?version: ?['"]([0-9a-f]{16})['"]/.exec(fs.readFileSync(path.join(dir, 'service_worker.js'), 'utf8'));
  if (found === null) throw new Error(`${dir}/service_worker.js carries no version`);
  return found[1];
}

/** Makes the page in `dir` its second version, stamped as the build stamps
 * one: a new title, a program of other bytes, and a worker that says so,
 * and says so again once the program it fetches is that one. Returns the
 * new version. */
function makeSecondVersion(/** @type {string} */ dir) {
  const edit = (/** @type {string} */ file, /** @type {(text: string) => string} */ change) => {
    fs.writeFileSync(path.join(dir, file), change(fs.readFileSync(path.join(dir, file), 'utf8')));
  };
  edit('index.html', (text) => text.replace('<title>', '<title>2 · '));
  // Each build's program, as the run may take either.
  const sizes = ['belvrand.wasm', 'belvrand-asyncify.wasm'].filter((name) => fs.existsSync(path.join(dir, name))).map((name) => {
    fs.appendFileSync(path.join(dir, name), kSecondProgramTail);
    return fs.statSync(path.join(dir, name)).size;
  });
  const mark = (/** @type {string} */ text) =>
    `globalThis.postMessage({ type: 'err', shown: new TextEncoder().encode(${JSON.stringify(`${text}\r\n`)}) })`;
  // Before the worker's own code: its fetches are looked at, the program's
  // among them, which the worker compiles only once it has come.
  edit('worker/worker.js', (text) => `${mark(kMarks[0])};\n` +
    'const fetched = globalThis.fetch;\n' +
    'globalThis.fetch = async (...args) => {\n' +
    '  const response = await fetched(...args);\n' +
    `  if (${JSON.stringify(sizes)}.includes((await response.clone().arrayBuffer()).byteLength)) ${mark(kMarks[1])};\n` +
    '  return response;\n' +
    `};\n${text}`);
  const files = fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name !== 'service_worker.js' && !entry.name.includes('LICENSE') &&
      !/\.(br|gz)$/.test(entry.name))
    .map((entry) => path.relative(dir, path.join(entry.parentPath, entry.name)));
  // Stamped, then bundled, as the build makes it.
  const template = path.join(dir, 'service_worker.stamped.js');
  const stamped = spawnSync(process.env.BELVRAND_CMAKE || 'cmake', [
    `-DWEB_DIR=${dir}`, `-DFILES=${files.join(',')}`,
    `-DTEMPLATE=${path.join(kSourceDir, 'web/service_worker.js')}`, `-DOUTPUT=${template}`,
    '-P', path.join(kSourceDir, 'cmake/web_version.cmake'),
  ], { encoding: 'utf8', timeout: 30_000 });
  if (stamped.status !== 0) throw new Error(`the second version was not stamped: ${stamped.stderr}`);
  const bundled = spawnSync(process.execPath, [
    path.join(kSourceDir, 'cmake/web_bundle.mjs'), 'script', path.join(kSourceDir, 'node_modules'),
    template, path.join(dir, 'service_worker.js'), path.join(kSourceDir, 'web'),
  ], { encoding: 'utf8', timeout: 30_000 });
  fs.rmSync(template);
  if (bundled.status !== 0) throw new Error(`the second version's service worker was not bundled: ${bundled.stderr}`);
  return versionIn(dir);
}

/** What the page says of its app: its title, the service worker that
 * controls it (its file's name), the caches of its origin, the status line
 * and the marks of the second version on screen. */
function appState(/** @type {ConsolePage} */ console) {
  return console.evaluate(async (marks) => ({
    title: document.title,
    controller: navigator.serviceWorker.controller?.scriptURL.split('/').at(-1) ?? null,
    caches: (await caches.keys()).sort(),
    status: document.getElementById('status')?.textContent ?? '',
    marks: window.belvrand.transcript().filter((row) => marks.includes(row)),
  }), kMarks);
}

/** Waits until the page's service worker is active. */
async function waitActive(/** @type {ConsolePage} */ console) {
  await console.waitFor(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated',
    [], { timeout: 20_000, what: 'the service worker active' });
}

/** Waits until the status line reads `text`. */
async function waitStatus(/** @type {ConsolePage} */ console, /** @type {string} */ text, timeout = 10_000) {
  await console.waitFor((s) => document.getElementById('status')?.textContent === s, [text],
    { timeout, what: `the status line to read ${JSON.stringify(text)}` });
}

/** `#rrggbb` as the CSS of a computed style gives it. */
function rgb(/** @type {string} */ hex) {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}

/** Each icon as the page's browser decodes it: its size, the box of what
 * is not the page's background, the green of each of the 16 x 16 squares
 * that the box holds, and whether each square is of one colour, green
 * alone, opaque: drawn without smoothing. */
function decodedIcons(/** @type {ConsolePage} */ console, /** @type {string[]} */ sources) {
  return console.evaluate((urls) => Promise.all(urls.map(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    context.drawImage(image, 0, 0);
    const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
    const at = (/** @type {number} */ x, /** @type {number} */ y) => 4 * (y * width + x);
    const box = { left: width, top: height, right: 0, bottom: 0 };
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const i = at(x, y);
        if (data[i] === 16 && data[i + 1] === 16 && data[i + 2] === 16) continue;
        box.left = Math.min(box.left, x);
        box.top = Math.min(box.top, y);
        box.right = Math.max(box.right, x + 1);
        box.bottom = Math.max(box.bottom, y + 1);
      }
    }
    const cell = (box.right - box.left) / 16;
    /** @type {number[]} */
    const bytes = [];
    let sharp = Number.isInteger(cell) && box.bottom - box.top === box.right - box.left;
    for (let square = 0; sharp && square < 256; square += 1) {
      const x0 = box.left + cell * (square % 16);
      const y0 = box.top + cell * Math.floor(square / 16);
      const green = data[at(x0, y0) + 1];
      bytes.push(green);
      for (let y = y0; y < y0 + cell; y += 1) {
        for (let x = x0; x < x0 + cell; x += 1) {
          const i = at(x, y);
          if (data[i] !== 0 || data[i + 1] !== green || data[i + 2] !== 0 || data[i + 3] !== 255) sharp = false;
        }
      }
    }
    return { url, width, height, box, cell, bytes, sharp };
  })), sources);
}

// ---------------------------------------------------------------------------

test('the page installs as an app with the console\'s icons, and after one visit works with its server gone',
  async (t) => {
    // Nothing in the browser's HTTP cache: with the server gone, only the
    // service worker can answer.
    const server = await serve(suite.webDir, { noStore: true });
    t.after(() => server.stop());
    const manifestUrl = new URL('manifest.webmanifest', server.url).href;
    const manifest = await (await fetch(manifestUrl)).json();
    assert.equal(manifest.name, 'belvrand : console de commande');
    assert.equal(manifest.short_name, 'belvrand');
    assert.equal(manifest.lang, 'fr');
    assert.match(manifest.description, /^La console de commande belvrand dans le navigateur/);
    assert.deepEqual([manifest.start_url, manifest.scope, manifest.display], ['./', './', 'standalone']);
    const pageCss = fs.readFileSync(path.join(kSourceDir, 'web/page.css'), 'utf8');
    assert.ok(pageCss.includes(manifest.theme_color), `page.css has no ${manifest.theme_color}`);
    /** @type {{src: string, sizes: string, type: string, purpose: string}[]} */
    const icons = manifest.icons;
    assert.deepEqual(icons.map(({ sizes, type }) => [sizes, type]).sort(),
      [['192x192', 'image/png'], ['512x512', 'image/png'], ['512x512', 'image/png']]);
    assert.equal(icons.filter(({ purpose }) => purpose === 'maskable').length, 1);
    const iconUrls = icons.map(({ src }) => new URL(src, manifestUrl).href);

    if (suite.engine.can('install') && suite.engine.installabilityErrors) {
      assert.deepEqual(await suite.engine.installabilityErrors(server.url), [], 'Chromium\'s verdict on installing the page');
    }

    await withPage(async (console) => {
      const head = await console.evaluate(() => ({
        manifest: /** @type {HTMLLinkElement | null} */ (document.querySelector('link[rel="manifest"]'))?.href,
        icon: /** @type {HTMLLinkElement | null} */ (document.querySelector('link[rel="icon"]'))?.href,
        theme: /** @type {HTMLMetaElement | null} */ (document.querySelector('meta[name="theme-color"]'))?.content,
        description: /** @type {HTMLMetaElement | null} */ (document.querySelector('meta[name="description"]'))?.content,
        background: getComputedStyle(document.body).backgroundColor,
      }));
      const { icon, ...links } = head;
      // What a search engine shows of the page is what the app says of
      // itself.
      assert.deepEqual(links, {
        manifest: manifestUrl, theme: manifest.theme_color, description: manifest.description,
        background: rgb(manifest.background_color),
      });
      assert.ok(iconUrls.includes(icon ?? ''), `the page's icon ${icon} is none of the manifest's`);

      // The first visit installs the service worker; the second is its.
      assert.equal((await appState(console)).controller, null, 'a service worker at the first visit');
      await waitActive(console);
      await console.reload();
      assert.equal((await appState(console)).controller, 'service_worker.js', 'the second visit\'s');

      await server.stop();
      const started = Date.now();
      await console.reload();
      t.diagnostic(`the page reloaded with its server gone, its console reading, in ${Date.now() - started} ms`);
      const offline = await appState(console);
      assert.equal(offline.controller, 'service_worker.js');
      assert.equal(offline.status, '');
      // The host's headers, kept with each file by the service worker, which alone answers now.
      const kept = await console.evaluate(async (files) => Promise.all(files.map(async (file) => {
        const { headers } = await fetch(file);
        return [headers.get('content-security-policy'), headers.get('x-content-type-options'), headers.get('referrer-policy')];
      })), ['index.html', 'worker/worker.js']);
      assert.deepEqual(kept, ['page', 'worker/worker.js'].map((file) =>
        [kHostHeaders[/** @type {'page' | 'worker/worker.js'} */ (file)], 'nosniff', 'no-referrer']));

      // The icons, drawn by the browser from what the service worker kept.
      const frame = iconFrame();
      for (const icon of await decodedIcons(console, iconUrls)) {
        const { purpose, sizes } = icons[iconUrls.indexOf(icon.url)];
        const size = Number(sizes.split('x')[0]);
        const what = `${icon.url} (${purpose})`;
        assert.deepEqual([icon.width, icon.height], [size, size], `${what}: its size`);
        assert.ok(icon.sharp, `${what}: no frame of sharp squares in ${JSON.stringify(icon.box)}`);
        assert.deepEqual(icon.bytes, frame, `${what}: the frame`);
        if (purpose === 'maskable') {
          // Inside the circle of 40 % of the width that every mask keeps.
          const corner = Math.hypot(icon.box.left - size / 2, icon.box.top - size / 2);
          assert.ok(corner <= 0.4 * size, `${what}: the frame's corners are ${corner} px from the middle`);
        } else {
          assert.deepEqual(icon.box, { left: 0, top: 0, right: size, bottom: size }, `${what}: the frame from edge to edge`);
        }
      }

      // A session as any: a run stopped by Ctrl-C, saved by the button.
      await console.keys([kLongRun, Enter]);
      await console.waitState('reading');
      const start = await console.savedSize();
      await console.keys([';-)matrix', Enter]);
      await console.waitFor((n) => window.belvrand.outputSize > n, [start + 65536]);
      await console.keys([key('Control+c')]);
      await console.waitState('reading');
      await console.keys(['>>abc', Enter]);
      await console.waitState('reading');
      checkInterrupted(await console.saved(), ['>>abc']);

      // A fresh console loads its worker again, from the service worker.
      await console.restart();
      const line = 'setmatrix 3 setpower 1 ;-)matrix';
      await console.keys([line, Enter]);
      await console.waitSaved(native(typed(line)).length);
      assertBytes(await console.saved(), native(typed(line)), 'the fresh console\'s output, offline');
    }, {}, server.url);
  });

test('a new version served is shown by the second visit, and an open page keeps its own to the end', async (t) => {
  const dir = suite.copyOfPage(t);
  const server = await serve(dir);
  t.after(() => server.stop());
  const scope = new URL('./', server.url).href;
  const cacheOf = (/** @type {string} */ version) => `belvrand ${scope} ${version}`;
  const clients = `belvrand-clients ${scope}`;
  const first = versionIn(dir);

  await withPage(async (console) => {
    const title = await console.evaluate(() => document.title);
    await waitActive(console);
    await console.reload();
    assert.deepEqual(await appState(console),
      { title, controller: 'service_worker.js', caches: [cacheOf(first), clients].sort(), status: '', marks: [] });

    const second = makeSecondVersion(dir);
    assert.notEqual(second, first, 'the second version\'s');
    // The first visit since: the page as it was kept, and the new version
    // fetched meanwhile.
    await console.reload();
    assert.equal((await appState(console)).title, title);
    await waitStatus(console, kUpdateReady, 20_000);
    assert.deepEqual(await appState(console), {
      title, controller: 'service_worker.js', caches: [cacheOf(first), cacheOf(second), clients].sort(),
      status: kUpdateReady, marks: [],
    });
    // This page's fresh console still runs this page's version.
    await console.restart();
    assert.deepEqual((await appState(console)).marks, [], 'the second version in the first one\'s page');
    await console.keys(['setpower 2', Enter]);
    await console.waitSaved(native(typed('setpower 2')).length);
    assert.equal(await console.status(), kUpdateReady, 'the notice after a fresh console');

    // The second visit since: the new version, and the old one's cache gone
    // with its last page.
    await console.reload();
    const now = await appState(console);
    assert.equal(now.title, `2 · ${title}`);
    assert.deepEqual(now.marks.sort(), [...kMarks].sort());
    assert.equal(now.status, '');
    await console.waitFor(async (names) => (await caches.keys()).sort().join() === names.join(),
      [[cacheOf(second), clients].sort()], { what: 'the first version\'s cache deleted' });
  }, {}, server.url);
});

// Fragments made by hand. Each case: the fragment, the visitor's answer to
// its offer (null where none is made), what the offer says and shows, the
// lines typed and the status line's notice after. The third case's
// characters dropped are ESC, ETX, BEL and a right-to-left override.
const kFragmentCases = [
  {
    name: 'a bad percent-encoding',
    fragment: '#saisie=setpower%201%0A%E0%A4%A',
    answer: null,
    typed: '',
    status: 'Le lien de la session est mal formé (son codage en pour-cent est invalide) : il est ignoré.',
  },
  {
    // 15 characters, then 66,000: more than a link that the page makes.
    name: 'longer than 64 KiB',
    fragment: `#saisie=setpower%201%0A${'%20'.repeat(22_000)}`,
    answer: null,
    typed: '',
    status: "Le lien de la session est trop long : 65 Kio une fois encodé, pour 64 Kio au plus. Rien n'a été tapé.",
  },
  {
    name: 'controls among the lines, replayed',
    fragment: `#saisie=${encodeURIComponent('setpower\x1b[31m 3\r\n\x03setmatrix 2\x07 ;-)matrix\n\u202e>>ab\n')}`,
    answer: 'replay',
    offer: "Le lien de la session tapera 3 lignes dans la console quand vous appuierez sur « Rejouer » ; rien n'est " +
      'tapé avant. 8 caractères qui ne se tapent pas en ont été retirés. Les voici :',
    shown: 'setpower 3\nsetmatrix 2 ;-)matrix\n>>ab',
    typed: 'setpower 3\nsetmatrix 2 ;-)matrix\n>>ab\n',
    status: '3 lignes tapées depuis le lien de la session. 8 caractères qui ne se tapent pas en ont été retirés.',
  },
  {
    // A bare O is a letter, and the line end after it ends its line.
    name: 'O, then setpower 1',
    fragment: '#saisie=O%0Asetpower%201%0A',
    answer: 'replay',
    offer: "Le lien de la session tapera 2 lignes dans la console quand vous appuierez sur « Rejouer » ; rien n'est " +
      'tapé avant. Les voici :',
    shown: 'O\nsetpower 1',
    typed: 'O\nsetpower 1\n',
    status: '2 lignes tapées depuis le lien de la session.',
  },
  {
    name: 'nothing to type but a colour',
    fragment: '#saisie=%1B%5B31m',
    answer: null,
    typed: '',
    status: 'Le lien ne contient aucune ligne à taper.',
  },
  {
    name: 'a run of three hours and a "!", ignored',
    fragment: `#saisie=${encodeURIComponent(`setpower 1\nsetmatrix 2000000000\n;-)matrix\n!\n${'>>a'.repeat(40)}\n`)}`,
    answer: 'ignore',
    offer: "Le lien de la session tapera 5 lignes dans la console quand vous appuierez sur « Rejouer » ; rien n'est " +
      'tapé avant. Les 3 premières :',
    shown: 'setpower 1\nsetmatrix 2000000000\n;-)matrix',
    typed: '',
    status: "Le lien de la session est ignoré : rien n'en a été tapé.",
  },
];

/** What the offer of a link shows: hidden or not, its notice and lines. */
function linkOffer(/** @type {ConsolePage} */ console) {
  return console.evaluate(() => ({
    hidden: document.getElementById('link-offer')?.hidden,
    notice: document.getElementById('link-offer-notice')?.textContent,
    lines: document.getElementById('link-offer-lines')?.textContent,
  }));
}

/** Waits until the page offers a link's lines: returns the offer, once the
 * console reads with nothing typed, its banner alone saved. */
async function waitOffer(/** @type {ConsolePage} */ console) {
  await console.waitFor(() => document.getElementById('link-offer')?.hidden === false, [], { what: 'the link offered' });
  await console.waitSaved(native('').length);
  return linkOffer(console);
}

test('a link made of a session is offered, then replayed byte for byte at "Rejouer"; only what a line holds is typed',
  async () => {
    const lines = [
      'setmatrix 5', 'setpower 2 ;-)matrix', '>>Bonjour, é 日本', 'setmatrix 0x10 setpower 3 ;-)matrix', '? #%&+=',
    ];
    /** The session as the first page leaves it. */
    const made = { link: '', saved: Buffer.alloc(0), transcript: /** @type {string[]} */ ([]) };
    await withPage(async (console) => {
      // Lines as typed, edits among them.
      await console.keys(['setmatriz', key('Backspace'), 'x 5', Enter]);
      await console.waitState('reading');
      for (const line of lines.slice(1)) {
        await console.keys([line, Enter]);
        await console.waitState('reading');
      }
      made.saved = await console.output();
      assertBytes(made.saved, native(typed(...lines)), 'the session');
      made.transcript = await console.transcript();

      await console.click('#session-link');
      await waitStatus(console, `Lien de la session copié dans le presse-papiers : ${lines.length} lignes tapées depuis le lancement de la console.`);
      const link = await console.evaluate(() => window.belvrand.sessionLink());
      const address = await console.evaluate(() => location.href);
      assert.ok(link !== null && link.startsWith(`${address}#saisie=`), `the link ${link}`);
      made.link = link;
      if (suite.engine.can('clipboard')) assert.equal(await console.clipboardText(), link, 'the clipboard');

      // Lines that Ctrl-C drops before the console reads them are not in it.
      await console.keys([`${kLongRun} ;-)matrix`, Enter, 'setpower 9', Enter]);
      const framesFrom = made.saved.length + native(typed(kLongRun)).length - native('').length;
      await console.waitFor((n) => window.belvrand.outputSize > n, [framesFrom], { what: 'the run\'s frames' });
      await console.keys([key('Control+c')]);
      await console.waitState('reading');
      const after = await console.evaluate(() => window.belvrand.sessionLink());
      assert.equal(after, `${link}${encodeURIComponent(`${kLongRun} ;-)matrix\n`)}`);

      // A session too long for an address is refused, not cut: a line of
      // 22,000 blanks is 66,000 characters encoded.
      await console.paste(typed(' '.repeat(22_000)));
      await console.waitState('reading');
      await console.click('#session-link');
      await console.waitFor(() => document.getElementById('status')?.textContent?.startsWith('La session est trop longue'), [],
        { what: 'the refusal of a link too long' });
      assert.match(await console.status(),
        /^La session est trop longue pour un lien : \d+ Kio une fois encodée, pour 64 Kio au plus\. Rien n'a été copié\.$/);
      assert.equal(await console.evaluate(() => window.belvrand.sessionLink()), null);
    });

    await withPage(async (console) => {
      // The link is offered, and nothing is typed until "Rejouer"; the
      // fragment has left the address already.
      const address = made.link.slice(0, made.link.indexOf('#'));
      assert.deepEqual(await waitOffer(console), {
        hidden: false,
        notice: "Le lien de la session tapera 5 lignes dans la console quand vous appuierez sur « Rejouer » ; rien n'est " +
          'tapé avant. Les 3 premières :',
        lines: lines.slice(0, 3).join('\n'),
      });
      assert.equal(await console.evaluate(() => location.href), address, 'the address as the link is offered');
      await console.click('#link-replay');
      await waitStatus(console, `${lines.length} lignes tapées depuis le lien de la session.`);
      await console.waitSaved(made.saved.length);
      assertBytes(await console.output(), made.saved, 'the session replayed');
      assert.deepEqual(await console.transcript(), made.transcript, 'the screen of the session replayed');
      assert.equal((await linkOffer(console)).hidden, true, 'the offer after "Rejouer"');

      // Fragments made by hand, each opened by a reload, then a line typed:
      // what the link typed, and that line after it.
      for (const { name, fragment, answer, offer, shown, typed: text, status } of kFragmentCases) {
        await console.reload(15_000, `${address}${fragment}`);
        assert.equal(await console.evaluate(() => location.href), address, `${name}: the fragment left`);
        if (answer === null) {
          await waitStatus(console, status);
          assert.equal((await linkOffer(console)).hidden, true, `${name}: an offer`);
        } else {
          assert.deepEqual(await waitOffer(console), { hidden: false, notice: offer, lines: shown }, `${name}: the offer`);
          await console.click(`#link-${answer}`);
          await waitStatus(console, status);
          assert.equal((await linkOffer(console)).hidden, true, `${name}: the offer after its answer`);
        }
        await console.waitSaved(native(text).length);
        await console.keys(['>>z', Enter]);
        const expected = native(`${text}>>z\n`);
        await console.waitSaved(expected.length);
        assertBytes(await console.output(), expected, name);
        // The lines as the console read them, which a line end inside one
        // would change where the output does not.
        assert.equal(await console.evaluate(() => window.belvrand.sessionLink()),
          `${address}#saisie=${encodeURIComponent(`${text}>>z\n`)}`, `${name}: the lines read`);
      }
    }, { runQuery: false }, made.link);
  });

// Each case: a script run before the page's that takes its service worker
// away, as a browser without one, or makes the browser refuse it, as on an
// insecure origin or in a private window (suite.serveScripted()).
const kWithoutCases = [
  { name: 'none', script: 'delete Navigator.prototype.serviceWorker;' },
  {
    name: 'refused',
    script: 'window.registered = 0; ServiceWorkerContainer.prototype.register = function () {' +
      " window.registered += 1; return Promise.reject(new DOMException('refusé', 'SecurityError')); };",
  },
];

test('without a service worker, or with one refused, the page runs as it did and says nothing of it', async (t) => {
  const { at } = await suite.serveScripted(t, kWithoutCases);
  await withPage(async (console) => {
    for (const [i, { name }] of kWithoutCases.entries()) {
      if (i > 0) await console.reload(15_000, at(name));
      const line = 'setmatrix 3 setpower 1 ;-)matrix';
      await console.keys([line, Enter]);
      await console.waitSaved(native(typed(line)).length);
      assertBytes(await console.saved(), native(typed(line)), name);
      const seen = await console.evaluate(async () => ({
        workers: 'serviceWorker' in navigator ? (await navigator.serviceWorker.getRegistrations()).length : null,
        registered: /** @type {{registered?: number}} */ (window).registered ?? null,
        status: document.getElementById('status')?.textContent,
        thrown: /** @type {{thrown?: string[]}} */ (window).thrown,
      }));
      assert.deepEqual(seen, name === 'none'
        ? { workers: null, registered: null, status: '', thrown: [] }
        : { workers: 0, registered: 1, status: '', thrown: [] }, name);
    }
  }, { runQuery: false }, at(kWithoutCases[0].name));
});
