#!/usr/bin/env bash
# The user's journey on the real binary (from the 10-host build) under Xvfb + openbox.
set -euo pipefail
cd "$(dirname "$0")/../.."
KELO_BINARY=${KELO_BINARY:-$PWD/build/src/app/kelo} node --test --test-reporter=spec tests/e2e/
