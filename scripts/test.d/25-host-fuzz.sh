#!/usr/bin/env bash
# The host's strict readers under libFuzzer with ASan+UBSan: replay the seed
# corpus, then fuzz each reader for a bounded time (KELO_FUZZ_SECONDS, 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${KELO_FUZZ_SECONDS:-30}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DKELO_WERROR=ON \
  -DKELO_SANITIZE=ON -DKELO_BUILD_APP=OFF -DKELO_FUZZ=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link > /dev/null
corpus=tests/host/commands/fuzz/corpus
for pair in outline_reader:outline device_settings_reader:device_settings; do
  reader="${pair%%:*}" seeds="$corpus/${pair##*:}"
  cmake --build build-fuzz -j"$(nproc)" --target "kelo_fuzz_$reader"
  fuzzer="build-fuzz/tests/host/commands/kelo_fuzz_$reader"
  echo "replay $reader"
  "$fuzzer" "$seeds"/* 2>&1 | grep -c '^Executed' | sed 's/$/ seed inputs replayed/'
  echo "fuzz $reader for ${seconds}s"
  work="build-fuzz/corpus/$reader"
  mkdir -p "$work"
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 "$work" "$seeds" 2>&1 | tail -3
done
