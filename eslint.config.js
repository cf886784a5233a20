// ESLint for every JavaScript file of the project: its recommended rules,
// with the globals of where each file runs. `npm run check` runs it after
// TypeScript (the tsconfig.json of each folder that tsconfig.json names),
// and fails on any warning.
import js from '@eslint/js';
import globals from 'globals';

/** The globals that both a page and a worker have: those of web/common/. */
const kBothThreads = Object.fromEntries(
  Object.entries(globals.browser).filter(([name]) => Object.hasOwn(globals.worker, name)));
/** The folders of web/ that another may not import from. */
const kPage = 'page';
const kWorker = 'worker';
/** The import pattern of no-restricted-imports that refuses, in a module of
 * `folder`, a module of any of the folders `refused`. */
function onlyFrom(/** @type {string} */ folder, /** @type {string[]} */ ...refused) {
  return {
    regex: `(^|/)(${refused.join('|')})/`,
    message: `${folder} imports nothing of web/${refused.join('/ or web/')}/: what both threads share is in web/common/`,
  };
}

export default [
  { ignores: ['build*/**', 'node_modules/**'] },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // A parameter that a method must take and does not use says so by its
      // name's leading underscore.
      'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_' }],
      // A terminal's input and output are full of control characters: the
      // patterns that take them apart name them on purpose.
      'no-control-regex': 'off',
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
    },
  },
  // The page's folders, each with the globals of where its code runs, and
  // none of another thread's modules: the page starts its worker from the
  // worker's URL, and the two share only what web/common/ holds.
  {
    files: ['web/common/**/*.js'],
    languageOptions: { globals: kBothThreads },
    rules: { 'no-restricted-imports': ['error', { patterns: [onlyFrom('web/common/', kPage, kWorker)] }] },
  },
  {
    files: ['web/page/**/*.js'],
    languageOptions: { globals: globals.browser },
    rules: { 'no-restricted-imports': ['error', { patterns: [onlyFrom('web/page/', kWorker)] }] },
  },
  {
    files: ['web/worker/**/*.js'],
    languageOptions: { globals: globals.worker },
    rules: { 'no-restricted-imports': ['error', { patterns: [onlyFrom('web/worker/', kPage)] }] },
  },
  // The page's service worker, with a service worker's globals: a module
  // here, which the build bundles into the classic script that it serves.
  {
    files: ['web/service_worker.js'],
    languageOptions: { globals: globals.serviceworker },
    rules: { 'no-restricted-imports': ['error', { patterns: [onlyFrom('web/service_worker.js', kPage, kWorker)] }] },
  },
  // The tests, the benchmarks and the node launcher run under node, and the
  // tests hand the page scripts that run in it.
  {
    files: ['**/*.mjs', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
