#!/usr/bin/env bash
# End to end: the real program (and its test build with a probe page) under
# Xvfb + openbox, each case with its own XDG folders. Uses the build of 10-host.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/x11-session.sh
. scripts/stage-helpers.sh

build=$(realpath -m "${KELO_BUILD_DIR:-build}")
kelo=$build/src/app/kelo
probe=$build/tests/host/app/kelo_probe
work=$(mktemp -d /tmp/kelo-e2e-XXXXXX)
pids=()
failures=0

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kelo_x11_stop
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
kelo_x11_start

# "x y width height": the frame's outer top-left and the inner (client) size.
placement() { # window id
  local info ax ay w h left top
  info=$(xwininfo -id "$1")
  ax=$(awk '/Absolute upper-left X/ {print $4}' <<< "$info")
  ay=$(awk '/Absolute upper-left Y/ {print $4}' <<< "$info")
  w=$(awk '/^  Width/ {print $2}' <<< "$info")
  h=$(awk '/^  Height/ {print $2}' <<< "$info")
  read -r left _ top _ < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((ax - left)) $((ay - top)) $w $h"
}
placement_is() { [ "$(placement "$1")" == "$2" ]; }
exited_with() { # pid expected-code seconds
  wait_for "$3" gone "$1" || return 1
  local code=0
  wait "$1" || code=$?
  [ "$code" -eq "$2" ]
}
stop() { # pid: ends a program and waits until it is gone
  kill "$1" 2>/dev/null || true
  wait_for 20 gone "$1" || kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
active_window() { xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //' | xargs printf '%d\n'; }
is_viewable() { xwininfo -id "$1" | grep -q IsViewable; }
is_active() { [ "$(active_window)" == "$1" ]; }

echo "First start, second launch, close and restart"
home=$(new_home first)
start_in "$home" "$home/kelo.log" "$kelo"
first=$started
id=$(kelo_wait_window 60) || { failed "window appears"; exit 1; }
expect_eq "opens at x 0, y 24 with a 340x780 inner size" "$(placement "$id")" "0 24 340 780"
if xprop -id "$id" WM_NORMAL_HINTS | grep -q "program specified minimum size: 260 by 300"; then
  pass "minimum inner size 260x300"
else
  failed "minimum inner size 260x300" "$(xprop -id "$id" WM_NORMAL_HINTS | tr '\n' ' ')"
fi

xdotool windowminimize "$id"
wait_for 10 bash -c "! xwininfo -id $id | grep -q IsViewable" || failed "window minimizes"
code=0
in_home "$home" timeout 20 "$kelo" > "$home/second.log" 2>&1 || code=$?
expect_eq "a second launch exits 0" "$code" "0"
expect_eq "no second window opens" "$(xdotool search --name '^KELO$' | while read -r w; do
  xwininfo -id "$w" | grep -q 'Width: 340' && echo "$w"; done | wc -l)" "1"
if wait_for 10 is_viewable "$id" && wait_for 10 is_active "$id"; then
  pass "the first window is un-minimised and focused"
else
  failed "the first window is un-minimised and focused" "active $(active_window), window $id"
fi

xdotool windowsize "$id" 400 600
xdotool windowmove "$id" 120 150
# Both the resize and the move must have landed before the placement is
# read (on a loaded machine the move lands well after the new width).
wait_for 10 placement_is "$id" "120 150 400 600" || true
moved=$(placement "$id")
wmctrl -i -c "$id"
if exited_with "$first" 0 30; then pass "closing ends the process with code 0"; else failed "closing ends the process with code 0"; fi
state="$home/state/app.talvik.kelo/window-state.json"
if [ -f "$state" ] && grep -q '"width": 400' "$state" && [ "$(tail -c 1 "$state")" == "}" ]; then
  pass "window-state.json holds the closed window's size"
else
  failed "window-state.json holds the closed window's size" "$(cat "$state" 2>/dev/null)"
fi
start_in "$home" "$home/kelo2.log" "$kelo"
again=$started
id=$(kelo_wait_window 60) || { failed "window appears again"; exit 1; }
wait_for 10 placement_is "$id" "$moved" || true
expect_eq "restart restores size and position" "$(placement "$id")" "$moved"
stop "$again"

echo "Damaged or foreign placement"
home=$(new_home damaged)
mkdir -p "$home/state/app.talvik.kelo"
printf '{"main": {"width": 500' > "$home/state/app.talvik.kelo/window-state.json"
start_in "$home" "$home/kelo.log" "$kelo"
pid=$started
if id=$(kelo_wait_window 60); then
  expect_eq "a malformed window-state.json opens the configured window" "$(placement "$id")" "0 24 340 780"
else
  failed "a malformed window-state.json does not prevent start-up"
fi
stop "$pid"

home=$(new_home offscreen)
mkdir -p "$home/state/app.talvik.kelo"
printf '{\n  "main": {\n    "width": 500,\n    "height": 600,\n    "x": 5000,\n    "y": 5000,\n    "prev_x": 5000,\n    "prev_y": 5000,\n    "maximized": false,\n    "visible": true,\n    "decorated": true,\n    "fullscreen": false\n  }\n}' \
  > "$home/state/app.talvik.kelo/window-state.json"
start_in "$home" "$home/kelo.log" "$kelo"
pid=$started
if id=$(kelo_wait_window 60); then
  expect_eq "a position on no monitor opens at the configured place with the stored size" "$(placement "$id")" "0 24 500 600"
else
  failed "window appears with an off-screen placement"
fi
stop "$pid"

echo "The carried page's limits (test build with a probe page)"
home=$(new_home probe)
start_in "$home" "$home/probe.log" "$probe" probe/index.html
pid=$started
if wait_for 60 grep -q '^PROBE ready-to-close' "$home/probe.log"; then
  report=$(grep '^PROBE {' "$home/probe.log" | sed 's/^PROBE //')
  field() { node -e 'const r = JSON.parse(process.argv[1]); console.log(r[process.argv[2]]);' "$report" "$1"; }
  expect_eq "an inline script does not run" "$(field inlineScript)" "blocked"
  expect_eq "inline styles apply" "$(field inlineStyle)" "rgb(255, 0, 0)"
  expect_eq "the network cannot be reached" "$(field network)" "blocked"
  expect_eq "an unknown command is refused" "$(field unknownCommand)" "error command no_such_command not found"
  expect_eq "a shell operation outside the grant is refused" "$(field refusedOperation)" \
    "error plugin:window|set_decorations not allowed"
  expect_eq "a missing argument fails with the bridge's message" "$(field missingArgument)" \
    'error invalid args `contents` for command `save_outline`: missing required key `contents`'
  expect_eq "a bad settings argument carries the reader's text" "$(field badSettings)" \
    'error invalid args `settings` for command `save_settings`: missing field `alwaysOnTop` at line 1 column 2'
  expect_eq "commands answer" "$(field loadSettings)" 'ok {"alwaysOnTop":false}'
  expect_eq "save_window_state answers from the async runtime" "$(field saveWindowState)" "ok null"
  expect_eq "a 30,000-deep argument is refused before any parser" "$(field deepArgument)" \
    "error invalid bridge message: it is nested more than 64 levels deep"
  expect_eq "a NUL in a command name is kept, escaped" "$(field nulCommand)" 'error command no\u0000such not found'
  expect_eq "set_size beyond what a window can take is refused" "$(field hugeSize)" \
    'error invalid args `width` for command `plugin:window|set_size`: invalid value: integer `9007199254740991`, expected an integer from 0 to 32767'
  expect_eq "GTK sees nothing out of range" "$(grep -c 'CRITICAL' "$home/probe.log" || true)" "0"
  expect_eq "host events reach listeners" "$(field event)" '{"event":"probe-echo","payload":{"n":1}}'
  expect_eq "the current window's label" "$(field label)" "main"
  expect_eq "the theme query answers" "$(field theme)" 'ok "light"'
  expect_eq "the version is the project's" "$(field version)" \
    "ok \"$(sed -n 's/^project(kelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)\""
  expect_eq "the monitor queries answer: current, primary, at a point, none off-screen" "$(field monitors)" \
    "1280x1024+0+0 1280x1024+0+0 1280x1024+0+0 none"
  expect_eq "the cursor query answers" "$(field cursor)" "a point"
  id=$(kelo_wait_window 10)
  wmctrl -i -c "$id"
  if exited_with "$pid" 0 30 && grep -q '^PROBE close-requested' "$home/probe.log"; then
    pass "the page takes over the close request and destroys the window"
  else
    failed "the page takes over the close request and destroys the window"
  fi
else
  failed "the probe page reports" "$(tail -5 "$home/probe.log")"
fi

echo "The real page under its policy"
home=$(new_home page)
start_in "$home" "$home/page.log" "$probe" index.html
pid=$started
if wait_for 90 test -f "$home/data/app.talvik.kelo/outline.json"; then
  pass "the page starts and saves its first outline"
  violations=$(grep -c 'SECURITY ERROR\|Content Security Policy' "$home/page.log" || true)
  expect_eq "no content security policy violations" "$violations" "0"
else
  failed "the page starts and saves its first outline" "$(grep -v '^DBG' "$home/page.log" | tail -5)"
fi
stop "$pid"

if [ "$failures" -gt 0 ]; then
  echo "$failures end-to-end check(s) failed"
  exit 1
fi
echo "All end-to-end checks passed."
