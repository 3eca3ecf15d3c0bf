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
sleeper=""
kelo_ended() { ! kelo_running "$kelo_pid"; }
# Runs to the end whatever fails on the way (set -e would stop it at the
# first failing step and leave the virtual display behind), and keeps the
# script's own exit status.
cleanup() {
  local status=$?
  set +e
  # A second Ctrl+C (or a closing terminal) must not cut the clean-up short
  # and leave the virtual desktop behind.
  trap '' INT TERM HUP
  if [ -n "$kelo_pid" ]; then
    # One signal: KELO saves what is pending and closes as its close button
    # does (a second one would end it at once); its display stays up until it
    # has. Polled: `wait` in a trap can block for good on a child the shell
    # has already reaped (bash 5.2). KELO bounds its own closing; the bound
    # here only keeps a hung KELO from keeping the desktop.
    kill "$kelo_pid" 2>/dev/null
    wait_for 60 kelo_ended
  fi
  [ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null
  kelo_x11_stop
  exit "$status"
}
trap cleanup EXIT
trap 'exit 0' INT TERM HUP
if [ -z "${DISPLAY:-}" ]; then
  kelo_x11_start
  echo "Virtual display $DISPLAY (Xvfb + openbox)"
fi

# In a process group of its own, so that Ctrl+C reaches it once, through
# the clean-up, rather than twice.
setsid "$kelo" &
kelo_pid=$!
if ! window=$(kelo_wait_window 60); then
  echo "KELO's window did not appear" >&2
  exit 1
fi
# The page paints a moment after the window maps: an unpainted window is a
# single colour. Waits until it shows text and two looks in a row agree.
last_colours=0
painted() {
  local colours
  colours=$(import -window "$window" -format '%k' info:)
  [ "$colours" -gt 16 ] && [ "$colours" = "$last_colours" ] && return 0
  last_colours=$colours
  return 1
}
if ! wait_for 60 painted; then
  echo "KELO's window stayed blank" >&2
  exit 1
fi
screenshot="$PWD/out/kelo-start.png"
mkdir -p out
import -window root "$screenshot"
echo "KELO is running (window $window). Screenshot: $screenshot"

if [ -n "${KELO_START_SECONDS:-}" ]; then
  # Until the time is up or KELO has ended (its window closed, or its display
  # gone). Started with INT or HUP ignored (a background job, nohup), this
  # script cannot trap them, but Xvfb and openbox still end on them and take
  # KELO along: what is left must not wait for the rest of the time.
  # A sleep in the background: a signal's trap runs during `wait`, but only
  # after a sleep in the foreground has ended.
  deadline=$((SECONDS + KELO_START_SECONDS))
  while kelo_running "$kelo_pid" && ((SECONDS < deadline)); do
    sleep 1 &
    sleeper=$!
    wait "$sleeper"
  done
  sleeper=""
  # KELO's own exit code, once it has ended by itself.
  kelo_running "$kelo_pid" || wait "$kelo_pid"
else
  echo "Press Ctrl+C to stop."
  wait "$kelo_pid"
fi
