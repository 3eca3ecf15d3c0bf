#!/usr/bin/env bash
# Host: the whole build (application included) with warnings as errors, then its tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
# No include or link from a lower layer of src/ to a higher one.
python3 scripts/check-layers.py
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_WERROR=ON > /dev/null
cmake --build build -j"$(nproc)"
# The C++ layout (.clang-format) and clang-tidy's checks (.clang-tidy).
./scripts/check-host-style.sh build
ctest --test-dir build --output-on-failure -j"$(nproc)"
