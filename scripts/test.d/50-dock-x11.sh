#!/usr/bin/env bash
# The dock end to end: the real binary under Xvfb + openbox. Docking from the
# fixed-mode button reserves the strip at the primary monitor's left edge,
# other windows keep out of it, the window stays put, the width handle
# resizes it, closing while docked keeps the free placement and docks again
# at the next start, and undocking brings the window back, on top when pinned.
set -euo pipefail
cd "$(dirname "$0")/../.."

KELO=${KELO_BINARY:-build/src/app/kelo}
[ -x "$KELO" ] || { echo "no $KELO (build the application first)"; exit 1; }

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KELO_KEEP_WORK:-}" ] && echo "kept $WORK" || rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  import -window root "$WORK/failure.png" 2>/dev/null && cp "$WORK/failure.png" /tmp/kelo-dock-x11-failure.png \
    && echo "screenshot: /tmp/kelo-dock-x11-failure.png"
  echo "--- kelo output"; tail -40 "$WORK"/kelo-*.log 2>/dev/null || true
  exit 1
}

# Polls a condition (a shell command) every 0.1 s, for at most $1 seconds.
wait_until() {
  local seconds=$1; shift
  local tries=$((seconds * 10))
  for _ in $(seq "$tries"); do
    if eval "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
wait_until 10 '[ -s "$WORK/display" ]' || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$WORK/display")"
openbox >/dev/null 2>&1 &
PIDS+=($!)
wait_until 10 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

export XDG_STATE_HOME="$WORK/state" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
LOCAL="$XDG_STATE_HOME/app.talvik.kelo"
DOCK_FILE="$LOCAL/dock-settings.json"

KELO_PID=
start_kelo() {
  "$KELO" >"$WORK/kelo-$1.log" 2>&1 &
  KELO_PID=$!
  PIDS+=("$KELO_PID")
  wait_until 20 'wmctrl -l | grep -q " KELO$"' || fail "the KELO window did not appear"
  WIN=$(wmctrl -l | awk '/ KELO$/ {print $1; exit}')
}

# Client-area rectangle of the main window: "x y width height".
geometry() {
  xwininfo -id "$WIN" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^  Width/ {w=$2} /^  Height/ {h=$2} END {print x, y, w, h}'
}
strut() { xprop -id "$WIN" _NET_WM_STRUT_PARTIAL | sed -n 's/.*= //p'; }
json_number() { sed -n "s/^  \"$2\": \\([0-9-]*\\).*/\\1/p" "$1" | head -1; }

# The fixed-mode button sits in the header, 62 px left of the page's right
# edge and 23 px below its top (page/assets/styles.css).
click_fixed_mode() {
  read -r x y w _ < <(geometry)
  xdotool mousemove $((x + w - 62)) $((y + 23)) click 1
}

echo "-- docking from the button"
start_kelo first
# The button is disabled until the page's controls have started; a click on
# it before then does nothing, so click until the strip is reserved. Each
# click gets long enough that a slow dock is not clicked a second time (which
# would undock it again).
docked=
for _ in $(seq 8); do
  click_fixed_mode
  if wait_until 5 '[ -n "$(strut)" ]'; then docked=1; break; fi
done
[ -n "$docked" ] || fail "clicking the fixed-mode button did not dock"
wait_until 5 '[ "$(geometry | cut -d" " -f1,2,4)" = "0 0 1080" ]' || fail "docked window not at the left edge: $(geometry)"
read -r _ _ width _ < <(geometry)
[ "$width" -ge 240 ] && [ "$width" -le 960 ] || fail "docked width $width is outside 240..960"
[ "$(strut)" = "$width, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0" ] || fail "strut $(strut) for width $width"
xprop -id "$WIN" _NET_WM_STATE | grep -q ABOVE && fail "the docked window is kept above"

echo "-- other windows keep out of the strip"
xmessage -geometry 300x200+600+300 other >/dev/null 2>&1 &
PIDS+=($!)
wait_until 10 'wmctrl -l | grep -q xmessage' || fail "xmessage did not appear"
OTHER=$(wmctrl -l | awk '/xmessage/ {print $1; exit}')
wmctrl -i -r "$OTHER" -b add,maximized_vert,maximized_horz
wait_until 5 '[ "$(xwininfo -id "$OTHER" | awk "/Absolute upper-left X/ {print \$4}")" = "$width" ]' \
  || fail "a maximised window does not start right of the strip: $(xwininfo -id "$OTHER" | grep 'upper-left X')"

echo "-- the docked window stays put"
xdotool windowmove "$WIN" 300 300
wait_until 5 '[ "$(geometry)" = "0 0 $width 1080" ]' || fail "a move was not undone: $(geometry)"
wmctrl -i -r "$WIN" -b add,maximized_vert,maximized_horz
sleep 0.5  # nothing to wait for: the request must change nothing
wait_until 5 '[ "$(geometry)" = "0 0 $width 1080" ]' || fail "maximising changed the dock: $(geometry)"
xprop -id "$WIN" _NET_WM_STATE | grep -q MAXIMIZED && fail "the docked window became maximised"

echo "-- dragging the width handle"
before=$(stat -c %i "$DOCK_FILE")
xdotool mousemove $((width - 2)) 500 mousedown 1 mousemove 420 500 mousemove 470 500 mousemove 500 500 mouseup 1
new_width=502  # the page's edge keeps its 2 px distance from the pointer
wait_until 10 '[ "$(json_number "$DOCK_FILE" width)" = "$new_width" ]' || fail "dock-settings.json width: $(cat "$DOCK_FILE")"
[ "$(stat -c %i "$DOCK_FILE")" != "$before" ] || fail "the file was not replaced"
wait_until 5 '[ "$(geometry)" = "0 0 $new_width 1080" ]' || fail "window after the drag: $(geometry)"
[ "$(strut)" = "$new_width, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0" ] || fail "strut after the drag: $(strut)"

echo "-- closing while docked"
wmctrl -i -c "$WIN"
wait_until 15 '! kill -0 "$KELO_PID"' || fail "KELO did not exit after the close request"
state="$LOCAL/window-state.json"
grep -q '"x": 0,' "$state" && grep -q '"y": 24,' "$state" && grep -q '"width": 340,' "$state" \
  && grep -q '"height": 780,' "$state" || fail "window-state.json is not the free placement: $(cat "$state")"
grep -q '"enabled": true' "$DOCK_FILE" || fail "dock-settings.json no longer enabled: $(cat "$DOCK_FILE")"

echo "-- starting again docks again"
start_kelo second
wait_until 20 '[ "$(strut)" = "$new_width, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0" ]' || fail "not docked again: strut $(strut)"
wait_until 5 '[ "$(geometry)" = "0 0 $new_width 1080" ]' || fail "docked again at $(geometry)"

echo "-- undocking to the pinned mode"
click_fixed_mode
wait_until 10 '[ -z "$(strut)" ]' || fail "undocking left the strut"
wait_until 5 '[ "$(geometry | cut -d" " -f3,4)" = "340 780" ]' || fail "floating window back at $(geometry)"
xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the pinned window is not kept above"
grep -q '"alwaysOnTop": true' "$LOCAL/device-settings.json" || fail "alwaysOnTop was not saved"
grep -q '"enabled": false' "$DOCK_FILE" || fail "dock-settings.json still enabled"

wmctrl -i -c "$WIN"
wait_until 15 '! kill -0 "$KELO_PID"' || fail "KELO did not exit"
echo "dock end-to-end: all checks passed"
