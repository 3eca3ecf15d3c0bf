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

DOCK_LABEL="scaled"
SCREEN_W=2400 SCREEN_H=1600
# shellcheck source=tests/e2e/dock-helpers.sh
source tests/e2e/dock-helpers.sh

kelo_desktop_start openbox "${SCREEN_W}x${SCREEN_H}" || fail "the desktop did not start"
export GDK_SCALE=2
use_work_home

echo "== [scaled] docking from the button"
start_kelo scaled
click_control "push button" "左端に固定へ切り替え"
wait_for 15 eval '[ -n "$(strut)" ] && [ "$(geometry | cut -d" " -f1,2,4)" = "0 0 $SCREEN_H" ]' ||
  fail "not docked: geometry $(geometry), strut $(strut)"
read -r _ _ width _ < <(geometry)
# The strip is reserved in the screen's pixels: exactly the window's width.
[ "$(strut)" = "$width, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ] || fail "strut $(strut) for a window $width wide"

echo "== [scaled] a click and typing reach an item"
click_control "tree item" ""
wait_for 10 focused "$WIN" || fail "a click on the row did not focus the docked window"
xdotool key F2
xdotool type --delay 60 "scaled"
xdotool key Escape
wait_for 15 eval 'grep -q "scaled" "$OUTLINE"' || fail "typing did not reach the docked window: $(cat "$OUTLINE")"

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
wait_for 15 eval 'read -r x0 _ w _ < <(geometry) && [ "$x0" = 0 ] && (( w >= target - 8 && w <= target + 8 ))' ||
  fail "after dragging to $target the window is $(geometry)"
read -r _ _ width _ < <(geometry)
wait_for 10 eval '[ "$(strut)" = "$width, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ]' || fail "strut $(strut) after the drag to $width"
grep -q '"enabled": true' "$DOCK_FILE" || fail "dock-settings.json: $(cat "$DOCK_FILE")"

echo "== [scaled] closing from the docked window's own close button"
click_control "push button" "KELOを閉じる"
wait_for 20 kelo_exited || fail "KELO did not exit from its close button"
wait "$KELO_PID" || fail "KELO exited with $? from its close button"
echo "[scaled] dock end-to-end: all checks passed"
