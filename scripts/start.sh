#!/usr/bin/env bash
# Installs what KELO needs, builds it and starts it. Without a display it runs
# KELO on a virtual one (Xvfb + openbox), saves a screenshot and prints where;
# KELO then keeps running until Ctrl+C, or for KELO_START_SECONDS seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$(nproc)" --target kelo
kelo=build/src/app/kelo

if [ -n "${DISPLAY:-}" ] && [ -z "${KELO_START_SECONDS:-}" ]; then
  exec "$kelo"
fi

. scripts/x11-session.sh
kelo_pid=""
# Runs to the end whatever fails on the way (set -e would stop it at the
# first failing step and leave the virtual display behind), and keeps the
# script's own exit status.
cleanup() {
  local status=$?
  set +e
  if [ -n "$kelo_pid" ]; then
    kill "$kelo_pid" 2>/dev/null
    wait "$kelo_pid" 2>/dev/null
  fi
  kelo_x11_stop
  exit "$status"
}
trap cleanup EXIT
trap 'exit 0' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  kelo_x11_start
  echo "Virtual display $DISPLAY (Xvfb + openbox)"
fi

"$kelo" &
kelo_pid=$!
if ! window=$(kelo_wait_window 60); then
  echo "KELO's window did not appear" >&2
  exit 1
fi
# The page paints a moment after the window maps; wait for it to settle.
sleep 3
screenshot="$PWD/out/kelo-start.png"
mkdir -p out
import -window root "$screenshot"
echo "KELO is running (window $window). Screenshot: $screenshot"

if [ -n "${KELO_START_SECONDS:-}" ]; then
  sleep "$KELO_START_SECONDS"
else
  echo "Press Ctrl+C to stop."
  wait "$kelo_pid"
fi
