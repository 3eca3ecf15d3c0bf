#!/usr/bin/env bash
# Windows: the host's Win32 code and its portable logic cross-built with
# mingw-w64; the Win32 suites and the portable host suites run under Wine on
# a private X display and in a private Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${KELO_WINDOWS_BUILD:-build-windows}"
# Release, as Windows users get it.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKELO_WERROR=ON -DKELO_BUILD_APP=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target kelo_windows_tests

# Every executable as Windows will load it: the application manifest
# embedded, and no DLL that a clean Windows lacks.
mapfile -t executables < <(find "$build" \( -name CMakeFiles -o -name wine-prefix \) -prune -o -name '*.exe' -print)
python3 tests/host/windows/check_executables.py "${executables[@]}"

export WINEPREFIX="${KELO_WINEPREFIX:-$(realpath -m "$build")/wine-prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KELO_BUILD_DIR="$build"
# $1: CTest's label selection. Each desktop has its own wineserver, which
# reads the X server's monitors when it starts. -noreset: an X server resets
# when its last client leaves, and a test connecting then fails.
run_on_desktop='
  # The first Wine process starts the wineserver, which outlives it; with its
  # output sent away CTest does not wait for it to end.
  /usr/lib/wine/wine64 cmd /c exit > /dev/null 2>&1
  status=0
  ctest --test-dir "$KELO_BUILD_DIR" --output-on-failure -j"$(nproc)" $1 || status=$?
  /usr/lib/wine/wineserver -k || true  # only this prefix: explorer and any stray test
  exit $status'
status=0
xvfb-run -a -s "-noreset -screen 0 1280x800x24" bash -c "$run_on_desktop" one-monitor "-LE two_monitors" || status=$?
# Two monitors: two Xinerama screens, and no RandR, through which Wine would
# see only Xvfb's one output.
xvfb-run -a -s "-noreset +xinerama -extension RANDR -screen 0 1280x800x24 -screen 1 1024x1024x24" \
  bash -c "$run_on_desktop" two-monitors "-L two_monitors" || status=$?
exit $status
