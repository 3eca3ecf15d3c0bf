#!/usr/bin/env bash
# The dock on a scaled desktop (GDK_SCALE=2, as on a HiDPI screen), with
# openbox: the real binary docks from its button, reserves exactly its own
# strip in the screen's pixels, takes a click and typing, follows the width
# handle dragged at a person's pace, and closes from its own close button.
# The controls are found through the accessibility bus, which reports them in
# logical pixels; tests/e2e/find_control.py scales them back, so a control
# drawn or placed at the wrong scale is missed here as a person would miss it.
set -euo pipefail
cd "$(dirname "$0")/../.."

KELO=${KELO_BINARY:-build/src/app/kelo}
[ -x "$KELO" ] || { echo "no $KELO (build the application first)"; exit 1; }
SCREEN_W=2400 SCREEN_H=1600

# shellcheck source=scripts/desktop-session.sh
source scripts/desktop-session.sh

WORK=$(mktemp -d)
KELO_PID=
cleanup() {
  [ -n "$KELO_PID" ] && kill "$KELO_PID" 2>/dev/null && wait "$KELO_PID" 2>/dev/null
  kelo_desktop_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL [scaled]: $*"
  import -window root /tmp/kelo-dock-scaled-failure.png 2>/dev/null && echo "screenshot: /tmp/kelo-dock-scaled-failure.png"
  echo "--- kelo output"; tail -20 "$WORK/kelo.log" 2>/dev/null || true
  exit 1
}
wait_until() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do
    if eval "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

kelo_desktop_start openbox "${SCREEN_W}x${SCREEN_H}" || fail "the desktop did not start"
export GDK_SCALE=2
export XDG_STATE_HOME="$WORK/state" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
DOCK_FILE="$XDG_STATE_HOME/app.talvik.kelo/dock-settings.json"
OUTLINE="$XDG_DATA_HOME/app.talvik.kelo/outline.json"

geometry() {
  xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}'
}
strut() { xprop -id "$WIN" _NET_WM_STRUT_PARTIAL 2>/dev/null | sed -n 's/.*= //p'; }
click() { # role name-prefix
  local point
  point=$(tests/e2e/find_control.py kelo "$1" "$2" --enabled --wait 30) || fail "no enabled $1 \"$2…\""
  # shellcheck disable=SC2086 # "x y"
  xdotool mousemove $point click 1
}

echo "== [scaled] docking from the button"
"$KELO" >"$WORK/kelo.log" 2>&1 &
KELO_PID=$!
wait_until 30 'WIN=$(kelo_window_named "^KELO$" --onlyvisible)' || fail "the KELO window did not appear"
wait_until 30 '[ -s "$OUTLINE" ]' || fail "the page did not start"
click "push button" "左端に固定へ切り替え"
wait_until 15 '[ -n "$(strut)" ] && [ "$(geometry | cut -d" " -f1,2,4)" = "0 0 $SCREEN_H" ]' ||
  fail "not docked: geometry $(geometry), strut $(strut)"
read -r _ _ width _ < <(geometry)
# The strip is reserved in the screen's pixels: exactly the window's width.
[ "$(strut)" = "$width, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ] || fail "strut $(strut) for a window $width wide"

echo "== [scaled] a click and typing reach an item"
click "tree item" ""
wait_until 10 '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$WIN" ]' || fail "a click on the row did not focus the docked window"
xdotool key F2
xdotool type --delay 60 "scaled"
xdotool key Escape
wait_until 15 'grep -q "scaled" "$OUTLINE"' || fail "typing did not reach the docked window: $(cat "$OUTLINE")"

echo "== [scaled] dragging the width handle at a person's pace"
target=$((width + 300))
x=$((width - 2))
xdotool mousemove "$x" 800 mousedown 1
while (( x < target )); do
  x=$((x + 16 > target ? target : x + 16))
  xdotool mousemove "$x" 800
  sleep "0.$(printf '%02d' $(( 2 + RANDOM % 14 )))"
done
xdotool mouseup 1
# The page keeps its edge a few pixels from the pointer; in screen pixels
# the window must have followed within that.
wait_until 15 'read -r x0 _ w _ < <(geometry) && [ "$x0" = 0 ] && (( w >= target - 8 && w <= target + 8 ))' ||
  fail "after dragging to $target the window is $(geometry)"
read -r _ _ width _ < <(geometry)
wait_until 10 '[ "$(strut)" = "$width, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ]' || fail "strut $(strut) after the drag to $width"
grep -q '"enabled": true' "$DOCK_FILE" || fail "dock-settings.json: $(cat "$DOCK_FILE")"

echo "== [scaled] closing from the docked window's own close button"
click "push button" "KELOを閉じる"
wait_until 20 '! kill -0 "$KELO_PID"' || fail "KELO did not exit from its close button"
wait "$KELO_PID" || fail "KELO exited with $? from its close button"
KELO_PID=
echo "[scaled] dock end-to-end: all checks passed"
