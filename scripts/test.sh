#!/usr/bin/env bash
# Builds KELO and runs every test suite. Each suite is a script in
# scripts/test.d, run in name order; the first failure stops the run
# (KELO_KEEP_GOING=1 runs them all). Every stage is bounded in time, so a
# hung test fails its stage instead of holding the run forever.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

stage_limit=${KELO_STAGE_SECONDS:-2400}
failed=()
run_start=$SECONDS
for stage in scripts/test.d/*.sh; do
  name=${stage##*/}
  echo "==> $name"
  stage_start=$SECONDS
  status=0
  # timeout signals its whole process group, so the limit also ends what the
  # stage started.
  timeout --kill-after=30 "$stage_limit" bash "$stage" || status=$?
  echo "<== $name: $([ "$status" = 0 ] && echo passed || echo "FAILED ($status)") in $((SECONDS - stage_start)) s"
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "    $name did not finish within $stage_limit s"
  fi
  if [ "$status" != 0 ]; then
    failed+=("$name")
    [ -n "${KELO_KEEP_GOING:-}" ] || break
  fi
done
echo "Test run took $((SECONDS - run_start)) s."
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
