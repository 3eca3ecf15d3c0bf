#!/usr/bin/env bash
# The page's DOM-free modules under Node's own test runner.
set -euo pipefail
node --test --test-reporter=spec tests/page/
