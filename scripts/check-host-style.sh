#!/usr/bin/env bash
# The host's C++ as .clang-format lays it out, and the product's sources clean
# of the checks in .clang-tidy. $1: a configured build folder (its
# compile_commands.json says how each source is compiled).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: check-host-style.sh BUILD_FOLDER}"

mapfile -t sources < <(find src tests/host benchmarks -name '*.cpp' -o -name '*.h' | sort)
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "C++ layout: run clang-format -i on the files above" >&2
  exit 1
fi

# Only the product's own sources: the tests' gtest and JSON comparisons are
# more than Debian 12's clang 14 can parse, and each file costs seconds of
# WebKitGTK headers.
log="$build/clang-tidy.log"
if ! run-clang-tidy -p "$build" -j"$(nproc)" -quiet "$(pwd)/src/" > "$log" 2>&1; then
  # Each fault in a header shows once, not once per source that includes it.
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u >&2 || cat "$log" >&2
  echo "clang-tidy found the faults above (the whole output: $log)" >&2
  exit 1
fi
