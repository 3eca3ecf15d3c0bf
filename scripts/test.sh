#!/usr/bin/env bash
# Builds KELO and runs every test suite. Each suite is a script in
# scripts/test.d, run in name order; the first failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

failed=()
for stage in scripts/test.d/*.sh; do
  echo "==> ${stage##*/}"
  if ! bash "$stage"; then
    failed+=("${stage##*/}")
    [ -n "${KELO_KEEP_GOING:-}" ] || break
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
