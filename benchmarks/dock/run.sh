#!/usr/bin/env bash
# Changing the window's mode as the user sees it, on the real program:
#
#   benchmarks/dock/run.sh [WM] [ROUNDS]     (default xfwm4, 5 rounds)
#
# Each round clicks the fixed-mode button, found as a screen reader finds it,
# and watches the screen (benchmarks/dock/watch_region.py) until the window
# is drawn in its new place:
#   dock:    free -> docked; the strip at the left edge drawn light;
#   undock:  docked -> pinned; the free rectangle drawn light again;
# beside a floor in the same run, a click the page alone answers:
#   floor:   the help button; the window's picture changed.
# Docking and undocking withdraw the window to change its type and map it
# again, which the floor does not. "blank" is the longest stretch in which
# the watched region was dark (black, or no window there).
# Prints each sample and the medians.
set -euo pipefail
cd "$(dirname "$0")/../.."

WM=${1:-xfwm4}
ROUNDS=${2:-5}
DOCK_LABEL=bench-$WM
SCREEN_W=1600 SCREEN_H=900
# shellcheck source=tests/e2e/dock-helpers.sh
source tests/e2e/dock-helpers.sh

kelo_desktop_start "$WM" "${SCREEN_W}x${SCREEN_H}" || fail "the desktop did not start"
use_work_home
start_kelo bench
# Away from the strip, so that the strip is dark until the dock is drawn.
xdotool windowmove "$WIN" 700 40
wait_for 10 eval '[ "$(geometry | cut -d" " -f1)" -ge 700 ]' || fail "the window did not move: $(geometry)"

button() { tests/e2e/find_control.py kelo "push button" "$1" --enabled --wait 30 || fail "no button $1"; }
watch() { benchmarks/dock/watch_region.py "$@" || fail "never drawn: $*"; }
declare -A results
for round in $(seq "$ROUNDS"); do
  read -r fx fy fw fh < <(geometry)
  # shellcheck disable=SC2046 # "x y"
  results[floor]+="$(watch $(button 操作ヘルプ) "$fx" "$fy" "$fw" "$fh" changed) "
  xdotool key Escape
  sleep 1  # the help closed and the picture settled: not part of what is timed
  # shellcheck disable=SC2046
  results[dock]+="$(watch $(button 左端に固定へ切り替え) 0 0 240 "$SCREEN_H" drawn) "
  wait_for 10 eval '[ "$(geometry | cut -d" " -f1,2)" = "0 0" ]' || fail "not docked: $(geometry)"
  sleep 1
  # shellcheck disable=SC2046
  results[undock]+="$(watch $(button 手前に固定へ切り替え) "$fx" "$fy" "$fw" "$fh" drawn) "
  wait_for 10 eval '[ "$(geometry)" = "$fx $fy $fw $fh" ]' || fail "not back at $fx $fy $fw $fh: $(geometry)"
  # shellcheck disable=SC2046
  xdotool mousemove $(button 固定なしへ切り替え) click 1
  wait_for 10 eval '! xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE' || fail "not set free"
  sleep 1
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "mode change on $WM, $ROUNDS rounds (seconds from the click)"
printf '%-8s %-10s %-10s  %s\n' what first blank samples
for what in floor dock undock; do
  first=$(grep -o 'first=[0-9.]*' <<<"${results[$what]}" | cut -d= -f2 | median)
  blank=$(grep -o 'blank=[0-9.]*' <<<"${results[$what]}" | cut -d= -f2 | median)
  printf '%-8s %-10s %-10s  %s\n' "$what" "$first" "$blank" "${results[$what]}"
done
