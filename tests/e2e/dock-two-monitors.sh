#!/usr/bin/env bash
# The dock on two monitors side by side with the primary on the right, on
# GNOME on Wayland (headless mutter with two virtual monitors, KELO through
# XWayland; the primary chosen through mutter's DisplayConfig, as the
# desktop's display settings do). A left strut is measured from the screen's
# left edge, so a strip on the primary's inner edge would take the whole left
# monitor: KELO docks on the monitor that holds the screen's left edge and
# reserves no more than its own width, and a window maximised on that monitor
# starts right of the strip.
set -euo pipefail
cd "$(dirname "$0")/../.."

DOCK_LABEL="two monitors"
MONITOR_W=1280 MONITOR_H=800
# shellcheck source=tests/e2e/dock-helpers.sh
source tests/e2e/dock-helpers.sh

KELO_DESKTOP_SECOND_MONITOR=1 kelo_desktop_start mutter-wayland "${MONITOR_W}x${MONITOR_H}" || fail "the desktop did not start"

echo "== [two monitors] the right monitor made the primary"
gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
  --method org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig "$(
    gdbus call --session --dest org.gnome.Mutter.DisplayConfig --object-path /org/gnome/Mutter/DisplayConfig \
      --method org.gnome.Mutter.DisplayConfig.GetCurrentState | sed -n 's/^(uint32 \([0-9]*\),.*/\1/p')" 1 \
  "[(0, 0, 1.0, uint32 0, false, [('Meta-0', '${MONITOR_W}x${MONITOR_H}@60.000', @a{sv} {})]),
    ($MONITOR_W, 0, 1.0, 0, true, [('Meta-1', '${MONITOR_W}x${MONITOR_H}@60.000', @a{sv} {})])]" \
  "@a{sv} {}" > /dev/null || fail "mutter did not take the monitor layout"
wait_for 10 eval 'xrandr --listmonitors | grep -q "^ 0: +\*.*+$MONITOR_W+0"' ||
  fail "the right monitor is not the primary: $(xrandr --listmonitors)"

use_work_home

echo "== [two monitors] docking from the button"
start_kelo two-monitors
click_control "push button" "左端に固定へ切り替え"
wait_for 15 eval '[ -n "$(strut)" ]' || fail "not docked: $(geometry "$WIN")"
wait_for 10 eval '[ "$(geometry "$WIN" | cut -d" " -f1,2,4)" = "0 0 $MONITOR_H" ]' ||
  fail "not docked at the screen's left edge, full height: $(geometry "$WIN")"
read -r _ _ width _ < <(geometry "$WIN")
# Never more than the docked window's own width.
[ "$(strut)" = "$width, 0, 0, 0, 0, $((MONITOR_H - 1)), 0, 0, 0, 0, 0, 0" ] || fail "strut $(strut) for a window $width wide"

echo "== [two monitors] a window maximised on the left monitor starts right of the strip"
xmessage -geometry 300x200+600+300 other >/dev/null 2>&1 &
PIDS+=($!)
wait_for 10 eval 'OTHER=$(kelo_window_named "^xmessage$")' || fail "xmessage did not appear"
wmctrl -i -r "$OTHER" -b add,maximized_vert,maximized_horz
wait_for 10 eval 'read -r ox _ ow _ < <(geometry "$OTHER") && [ "$ox" -ge "$width" ] && [ "$ox" -le $((width + 10)) ] && (( ox + ow <= MONITOR_W ))' ||
  fail "the maximised window is at $(geometry "$OTHER"), not right of a $width px strip on the left monitor"

echo "== [two monitors] closing from the docked window's own close button"
click_control "push button" "KELOを閉じる"
wait_for 20 kelo_exited || fail "KELO did not exit from its close button"
wait "$KELO_PID" || fail "KELO exited with $? from its close button"
echo "[two monitors] dock end-to-end: all checks passed"
