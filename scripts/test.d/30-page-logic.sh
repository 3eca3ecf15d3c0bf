#!/usr/bin/env bash
# The page's DOM-free modules under Node's own test runner, after ESLint on
# the page's modules and every test and benchmark script (eslint.config.js):
# a lint error fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
node_modules/.bin/eslint .
node --test --test-reporter=spec tests/page/
