# Shared pieces of the dock's end-to-end scripts (dock-desktop.sh,
# dock-scaled.sh, dock-two-monitors.sh), sourced after the script has set
# DOCK_LABEL (its name in messages and in the failure screenshot's name):
# the program under test, a work folder and the programs started (PIDS), all
# ended with the desktop at exit; KELO's folders as a fresh home and its
# start; failure with a screenshot and KELO's log; and the window's geometry
# and strut. Waits are scripts/wait.sh's wait_for.

KELO=${KELO_BINARY:-build/src/app/kelo}
[ -x "$KELO" ] || { echo "no $KELO (build the application first)"; exit 1; }

# shellcheck source=scripts/desktop-session.sh
source scripts/desktop-session.sh

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  kelo_desktop_stop
  [ -n "${KELO_KEEP_WORK:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL [$DOCK_LABEL]: $*"
  local shot="/tmp/kelo-dock-${DOCK_LABEL// /-}-failure.png"
  import -window root "$shot" 2>/dev/null && echo "screenshot: $shot"
  echo "--- kelo output"; tail -20 "$WORK"/kelo*.log 2>/dev/null || true
  exit 1
}

# KELO's folders, a fresh home (scripts/home.sh) under the work folder, for
# every program started from here on: its settings (LOCAL, DOCK_FILE,
# STATE_FILE) and its outline (OUTLINE).
use_work_home() {
  kelo_home "$WORK/home"
  export "${KELO_HOME_ENV[@]}"
  LOCAL="$XDG_STATE_HOME/app.talvik.kelo"
  DOCK_FILE="$LOCAL/dock-settings.json"
  STATE_FILE="$LOCAL/window-state.json"
  OUTLINE="$XDG_DATA_HOME/app.talvik.kelo/outline.json"
}

# Starts KELO, its output in $WORK/kelo-$1.log, and waits until its window
# (WIN) is shown and its page has written the first outline. KELO_PID.
KELO_PID= WIN=
start_kelo() {
  "$KELO" >"$WORK/kelo-$1.log" 2>&1 &
  KELO_PID=$!
  PIDS+=("$KELO_PID")
  wait_for 30 eval 'WIN=$(kelo_window_named "^KELO$" --onlyvisible)' || fail "the KELO window did not appear"
  wait_for 20 eval 'xwininfo -id "$WIN" | grep -q IsViewable' || fail "the KELO window is not shown"
  wait_for 30 eval '[ -s "$OUTLINE" ]' || fail "the page did not start"
}

# Whether KELO (KELO_PID) has exited.
kelo_exited() { ! kill -0 "$KELO_PID" 2>/dev/null; }
# Whether window $1 has the keyboard focus.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Client-area rectangle of a window (KELO's, $WIN, unless named): "x y width height".
geometry() {
  xwininfo -id "${1:-$WIN}" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}'
}
strut() { xprop -id "$WIN" _NET_WM_STRUT_PARTIAL 2>/dev/null | sed -n 's/.*= //p'; }

# Clicks KELO's control of that role whose accessible name starts so, once it
# takes input, found as a screen reader finds it.
click_control() { # role name-prefix
  local point
  point=$(tests/e2e/find_control.py kelo "$1" "$2" --enabled --wait 30) || fail "no enabled $1 \"$2…\""
  # shellcheck disable=SC2086 # "x y"
  xdotool mousemove $point click 1
}
