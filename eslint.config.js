// ESLint for every JavaScript file of the project: its recommended rules,
// with the globals of where each file runs. `npm run check` runs it after
// TypeScript (tsconfig.json, tests/web/tsconfig.json), and fails on any
// warning.
import js from '@eslint/js';
import globals from 'globals';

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
  // The page and its worker: a browser's globals.
  { files: ['web/**/*.js'], languageOptions: { globals: globals.browser } },
  // The page's service worker: a classic script, with a service worker's.
  {
    files: ['web/service_worker.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  // The tests, the benchmarks and the node launcher run under node, and the
  // tests hand the page scripts that run in it.
  {
    files: ['**/*.mjs', 'eslint.config.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
