#!/usr/bin/env bash
# The whole build, application included, under AddressSanitizer and
# UndefinedBehaviorSanitizer: the host tests, then the user's journey
# (tests/e2e) on the sanitized binary under Xvfb + openbox. Any report fails
# the stage. WebKit's web and network processes are system binaries, so only
# KELO's own process is checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-asan-app
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKELO_WERROR=ON -DKELO_SANITIZE=ON -DKELO_BUILD_APP=ON > /dev/null
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

work=$(mktemp -d /tmp/kelo-sanitizers-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/reports" "$work/stderr"
# Every report ends its process. ASan and LeakSanitizer also write theirs to
# $work/reports; UBSan next to ASan ignores log_path, so the journey runs
# KELO through a wrapper that keeps a copy of its stderr. Either way the
# report is printed below and fails the stage, whatever the test saw.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:log_path=$work/reports/asan"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# GLib before 2.76 hands out memory from its own slabs; plain malloc lets
# ASan see every block.
export G_SLICE=always-malloc
# GTK's accessibility bridge keeps its bus connection and strings for the
# process's life, and their stacks end in g_malloc, which stays unsuppressed.
export NO_AT_BRIDGE=1

cat > "$work/kelo" <<WRAPPER
#!/usr/bin/env bash
exec "$PWD/$build/src/app/kelo" "\$@" 2> >(tee "$work/stderr/kelo.\$\$" >&2)
WRAPPER
chmod +x "$work/kelo"

status=0
ctest --test-dir "$build" --output-on-failure -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" || status=$?
KELO_BINARY=$work/kelo node --test --test-reporter=spec tests/e2e/ || status=$?

reported=0
for report in "$work"/reports/* $(grep -l -e 'runtime error:' -e 'Sanitizer' "$work"/stderr/* 2>/dev/null); do
  [ -e "$report" ] || continue
  echo "==== ${report#"$work"/}"
  cat "$report"
  reported=1
done
if [ "$reported" = 1 ]; then
  echo "The sanitizers reported the above."
  status=1
fi
exit "$status"
