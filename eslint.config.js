// ESLint for the page's modules and every test and benchmark script: the recommended
// rules (unused and undefined names, unreachable code, duplicate keys and
// cases, and the like) and a few more that each catch a real fault, with the
// globals each place really has. Stage 30 runs it.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build*/', 'out/', 'node_modules/'] },
  {
    files: ['page/**/*.js', 'tests/**/*.js', 'tests/**/*.mjs', 'benchmarks/**/*.js', 'benchmarks/**/*.mjs', '*.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module' },
    rules: {
      ...js.configs.recommended.rules,
      'array-callback-return': 'error',
      eqeqeq: ['error', 'smart'],
      'no-duplicate-imports': 'error',
      'no-self-compare': 'error',
      'no-template-curly-in-string': 'error',
      'no-unreachable-loop': 'error',
      'no-useless-assignment': 'error',
    },
  },
  {
    files: ['page/**/*.js'],
    languageOptions: { globals: globals.browser },
  },
  // The one classic script: it runs before the modules, and whatever it
  // declares at its top would be a global of the whole page.
  {
    files: ['page/assets/theme-early.js'],
    languageOptions: { sourceType: 'script' },
    rules: { 'no-implicit-globals': ['error', { lexicalBindings: true }] },
  },
  {
    files: ['tests/page/**/*.js', '*.js'],
    languageOptions: { globals: globals.node },
  },
  // Browser and desktop tests run under node and hand functions to the page
  // they drive, which run there.
  {
    files: ['tests/**/*.js', 'tests/**/*.mjs', 'benchmarks/**/*.js', 'benchmarks/**/*.mjs'],
    ignores: ['tests/page/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
