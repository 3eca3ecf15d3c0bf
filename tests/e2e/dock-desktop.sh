#!/usr/bin/env bash
# The dock end to end on one desktop: the real binary on a virtual display
# with the window manager named by $1, one of the desktops of
# scripts/desktop-session.sh's table. On one that can neither dock nor keep a
# window on top (sway, or "none": no window manager at all) the fixed-mode
# button offers nothing the desktop cannot give, and a pinned or docked mode
# chosen on another desktop falls back to free with a notice while the files
# keep it.
#
# The desktop itself comes first: it runs its X server and window manager;
# where it can dock, the keys the outline uses reach the focused window
# instead of the window manager's bindings and KELO's free window is framed;
# at the end, stopping it leaves no process or folder behind and gives the
# caller's variables back.
#
# A first start is closed free to learn the free placement. The second start
# docks from the fixed-mode button; the docked window must sit at 0,0 of the
# screen, full height, unframed, with its strip reserved and the work area
# right of it; a maximised window starts right of the strip; moves and
# maximising are undone; typing reaches an item; the keyboard focus goes to
# another window and back to the dock ten times; the width handle dragged at
# a person's pace keeps the window at x 0, follows the pointer and stores the
# width it was granted; ending the session while docked saves the free
# placement. The third start docks again at that width; the docked window's
# own close button closes it docked; the next start docks again, undocking to
# the pinned mode brings the free placement back exactly and the whole screen
# back to the work area, and Ctrl+Q closes it.
# A last start leaves the free window hanging past the bottom edge, where the
# window manager allows it, and docking and undocking bring it back as it was.
set -euo pipefail
cd "$(dirname "$0")/../.."

WM=${1:?usage: dock-desktop.sh WM}
DOCK_LABEL=$WM
SCREEN_W=1600 SCREEN_H=900
# shellcheck source=tests/e2e/dock-helpers.sh
source tests/e2e/dock-helpers.sh

CALLER_DISPLAY=${DISPLAY-unset}
kelo_desktop_start "$WM" "${SCREEN_W}x${SCREEN_H}" || fail "the desktop did not start"
DESKTOP_DIR=$KELO_DESKTOP_DIR
# Everything the desktop runs, by name.
DESKTOP_PROCS=$(_kelo_desktop_owned_pids)
# shellcheck disable=SC2086 # a list of process ids
names=" $(for p in $DESKTOP_PROCS; do tr -d '\n' < "/proc/$p/comm"; echo -n ' '; done)"
for wanted in "$(kelo_desktop_field "$WM" server)" "$(kelo_desktop_field "$WM" process)"; do
  [ "$wanted" = - ] || [[ $names == *" $wanted "* ]] || fail "the desktop runs no $wanted; its processes:$names"
done

use_work_home

OTHER=
# Neither a dock nor the pinned mode can be given here.
tiling_or_bare() { ! kelo_desktop_is "$WM" dock; }
close_kelo() {
  # Nobody to pass a close request on (sway's XWayland does not either).
  tiling_or_bare && { end_session; return; }
  wmctrl -i -c "$WIN"
  wait_for 20 kelo_exited || fail "KELO did not exit after the close request"
}
# The end of the session sends SIGTERM.
end_session() {
  kill -TERM "$KELO_PID"
  wait_for 20 kelo_exited || fail "KELO did not exit on SIGTERM"
  wait "$KELO_PID" && return 0
  fail "KELO exited with $? on SIGTERM"
}

workarea_left() { xprop -root _NET_WORKAREA | sed -n 's/.*= \([0-9]*\),.*/\1/p'; }
workarea_is() { [[ $(xprop -root _NET_WORKAREA) == "_NET_WORKAREA(CARDINAL) = $1"* ]]; }
root_window() { xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p'; }
parent_of() { xwininfo -id "$1" -children | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p'; }
# The window manager has put the window into a frame of its own, or tells
# the frame it draws around it.
framed() {
  local parent
  parent=$(parent_of "$1")
  [ -n "$parent" ] && [ "$parent" != "$(root_window)" ] && return 0
  xprop -id "$1" _NET_FRAME_EXTENTS | grep -q ' = '
}

# The end of a passing run: the desktop stops (twice is harmless) and leaves
# no process, no folder and none of its variables behind.
passed() {
  local pid left
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  PIDS=()
  kelo_desktop_stop
  kelo_desktop_stop
  # shellcheck disable=SC2086 # a list of process ids
  left=$(_kelo_desktop_alive $DESKTOP_PROCS)
  [ -z "$left" ] || fail "the stopped desktop left running: $(for p in $left; do tr -d '\n' < "/proc/$p/comm"; echo -n " ($p) "; done)"
  [ ! -e "$DESKTOP_DIR" ] || fail "the stopped desktop left $DESKTOP_DIR"
  [ "${DISPLAY-unset}" = "$CALLER_DISPLAY" ] || fail "the stopped desktop did not give DISPLAY back: ${DISPLAY-unset}"
  echo "[$WM] dock end-to-end: all checks passed"
  exit 0
}

# Key presses xev saw, one "MODIFIERS KEYSYM" a line, MODIFIERS being the
# Shift/Control/Alt bits of the state.
key_presses() {
  local state keysym
  sed -n '/^KeyPress event/,/^$/s/.*state \(0x[0-9a-f]*\), keycode [0-9]* (keysym 0x[0-9a-f]*, \([^)]*\)).*/\1 \2/p' "$1" |
    while read -r state keysym; do echo "$((state & 0xd)) $keysym"; done
}
saw_sentinel() { grep -qx '0 x' <<< "$(key_presses "$1")"; }
json_number() { sed -n "s/^ *\"$2\": \\([0-9-]*\\).*/\\1/p" "$1" | head -1; }
# The window's placement record, whitespace removed, for comparing runs.
placement() { tr -d ' \n' < "$STATE_FILE"; }

# Clicks the fixed-mode button once it takes clicks (the page enables it when
# its controls have started) and offers the mode named by $1, found by its
# accessible name as a screen reader finds it.
click_fixed_mode() { click_control "push button" "$1へ切り替え"; }

# The push buttons KELO shows on the accessibility bus, for a failure message.
buttons_shown() {
  tests/e2e/find_control.py kelo "push button" "(none wanted)" --wait 0 2>&1 | sed -n 's/^ *push button //p' | paste -sd ' '
}

# Presses, moves in small steps 20–150 ms apart (a person's pace, never one
# jump) and releases; samples the window's left edge after every step.
drag_pointer() {
  local from=$1 to=$2 y=$3 step x
  step=$(( to > from ? 12 : -12 ))
  x=$from
  xdotool mousemove "$x" "$y" mousedown 1
  while (( (step > 0 && x < to) || (step < 0 && x > to) )); do
    x=$(( x + step ))
    (( (step > 0 && x > to) || (step < 0 && x < to) )) && x=$to
    xdotool mousemove "$x" "$y"
    sleep "0.$(printf '%02d' $(( 2 + RANDOM % 14 )))"
    read -r left _ < <(geometry)
    [ "$left" = 0 ] || fail "the docked window left the edge during the drag: $(geometry) at pointer $x"
  done
  xdotool mouseup 1
}

if kelo_desktop_is "$WM" dock; then
  echo "== [$WM] the keys the outline uses reach the focused window"
  keys_log=$WORK/xev.log
  stdbuf -oL xev -name kelo-keys -event keyboard -geometry 300x200+400+300 > "$keys_log" 2>&1 &
  PIDS+=("$!")
  keys_window=$(wait_for 20 kelo_window_named '^kelo-keys$' --onlyvisible) || fail "the xev window did not map"
  xdotool mousemove --window "$keys_window" 100 100 click 1
  wait_for 10 focused "$keys_window" || xdotool windowfocus "$keys_window"
  wait_for 10 focused "$keys_window" || fail "the clicked window did not get the focus"
  xdotool key --delay 60 alt+shift+Up alt+shift+Down Tab shift+Tab F2 Escape Delete ctrl+z x
  wait_for 20 saw_sentinel "$keys_log" || fail "xev saw no key presses"
  seen=$(key_presses "$keys_log")
  # Shift=1 Control=4 Alt=8 (Mod1)
  for want in '9 Up' '9 Down' '0 Tab' '1 ISO_Left_Tab' '0 F2' '0 Escape' '0 Delete' '4 z'; do
    grep -qx "$want" <<< "$seen" || fail "the window manager took $want (seen: $(tr '\n' , <<< "$seen"))"
  done
  kill "${PIDS[-1]}"
fi

echo "== [$WM] first start, closed free: the free placement"
start_kelo free
if kelo_desktop_is "$WM" dock; then
  wait_for 20 framed "$WIN" || fail "the window manager did not frame the free window"
fi
# sway tiles the window over the whole screen.
kelo_desktop_is "$WM" tiles || wait_for 10 eval '[ "$(geometry | cut -d" " -f3,4)" = "340 780" ]' || fail "first window is not 340x780: $(geometry)"
FREE=$(geometry)
close_kelo
FREE_STATE=$(placement)

if tiling_or_bare; then
  # Starts with modes chosen on a desktop that could give them: pinned, then
  # docked as well. Each falls back to free with a notice; the button offers
  # neither; the files keep the choice for the desktop that can.
  PINNED=$'{\n  "alwaysOnTop": true\n}'
  DOCKED=$'{\n  "enabled": true,\n  "width": 300,\n  "floating": {\n    "x": 40,\n    "y": 30,\n    "width": 340,\n    "height": 780\n  }\n}'
  FALLBACK="はこのデスクトップでは使えないため、「固定なし」で表示しています"
  for saved in 手前に固定 左端に固定; do
    echo "== [$WM] saved $saved: shown free, said so, offered nothing this desktop cannot give"
    printf '%s' "$PINNED" > "$LOCAL/device-settings.json"
    [ $saved = 手前に固定 ] || printf '%s' "$DOCKED" > "$DOCK_FILE"
    start_kelo "saved-$saved"
    kelo_desktop_is "$WM" tiles || wait_for 10 eval '[ "$(geometry)" = "$FREE" ]' || fail "the start is not where the last one closed: $(geometry) vs $FREE"
    tests/e2e/find_control.py kelo "status bar" --text "「$saved」$FALLBACK" --wait 30 > /dev/null ||
      fail "no notice that the saved $saved falls back to free; the window shows: $(tests/e2e/find_control.py kelo "status bar" --text "" --wait 0)"
    wait_for 10 eval '! grep -Eq "左端に固定|手前に固定" <<< "$(buttons_shown)"' || fail "a mode this desktop cannot give is offered or shown: $(buttons_shown)"
    [ -z "$(strut)" ] || fail "a strut was set: $(strut)"
    end_session
    [ "$(cat "$LOCAL/device-settings.json")" = "$PINNED" ] || fail "device-settings.json lost the pinned choice: $(cat "$LOCAL/device-settings.json")"
    [ $saved = 手前に固定 ] || [ "$(cat "$DOCK_FILE")" = "$DOCKED" ] || fail "dock-settings.json lost the docked choice: $(cat "$DOCK_FILE")"
  done
  passed
fi

echo "== [$WM] docking from the button"
start_kelo docked
wait_for 10 eval '[ "$(geometry)" = "$FREE" ]' || fail "the second start is not where the first closed: $(geometry) vs $FREE"
# The free window's workspace, which it must be on again after undocking.
workspace() { xprop -id "$WIN" _NET_WM_DESKTOP 2>/dev/null | sed 's/.*= //'; }
sticky() { xprop -id "$WIN" _NET_WM_STATE 2>/dev/null | grep -c _NET_WM_STATE_STICKY || true; }
FREE_WORKSPACE=$(workspace)
click_fixed_mode 左端に固定
wait_for 10 eval '[ -n "$(strut)" ]' || fail "clicking the fixed-mode button did not dock"
wait_for 10 eval '[ "$(geometry | cut -d" " -f1,2,4)" = "0 0 $SCREEN_H" ]' || fail "docked window not at 0,0 full height: $(geometry)"
read -r _ _ width _ < <(geometry)
[ "$width" -ge 240 ] && [ "$width" -le $((SCREEN_W / 2)) ] || fail "docked width $width is outside 240..$((SCREEN_W / 2))"
[ "$(strut)" = "$width, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ] || fail "strut $(strut) for width $width"
# Unframed: the window's parent (the root, or the window manager's holder) is
# no larger than the window itself (_NET_FRAME_EXTENTS can be left stale).
parent=$(parent_of "$WIN")
if [ "$parent" != "$(root_window)" ]; then
  [ "$(xwininfo -id "$parent" | awk '/^  Width/ {w=$2} /^  Height/ {h=$2} END {print w, h}')" = "$width $SCREEN_H" ] \
    || fail "the docked window is framed: parent $(xwininfo -id "$parent" | grep -E '^  (Width|Height)' | tr -s ' \n' ' ')"
fi
wait_for 10 eval '[ "$(workarea_left)" = "$width" ]' || fail "the work area starts at $(workarea_left), not $width"
xprop -id "$WIN" _NET_WM_STATE | grep -q ABOVE && fail "the docked window is kept above"
wait_for 10 eval 'grep -q "\"enabled\": true" "$DOCK_FILE"' || fail "dock-settings.json is not enabled: $(cat "$DOCK_FILE" 2>&1)"
[ "$(sed -n '/"floating"/q; p' "$DOCK_FILE" | json_number /dev/stdin width)" = "$width" ] || fail "stored width, docked $width: $(cat "$DOCK_FILE")"
# The stored free rectangle is the free window's frame: it holds the free
# window's client area and adds no more than a frame's borders.
read -r fx fy fw fh <<<"$FREE"
floating=$(sed -n '/"floating"/,/}/p' "$DOCK_FILE")
read -r sx sy sw sh <<<"$(for k in x y width height; do json_number /dev/stdin "$k" <<<"$floating"; done | tr '\n' ' ')"
(( sx <= fx && sy <= fy && sx + sw >= fx + fw && sy + sh >= fy + fh && sw - fw <= 100 && sh - fh <= 100 )) \
  || fail "stored floating rectangle $sx $sy $sw $sh does not frame the free window $FREE"

echo "== [$WM] other windows keep out of the strip"
xmessage -geometry 300x200+600+300 other >/dev/null 2>&1 &
PIDS+=($!)
wait_for 10 eval 'OTHER=$(kelo_window_named "^xmessage$")' || fail "xmessage did not appear"
wmctrl -i -r "$OTHER" -b add,maximized_vert,maximized_horz
other_x() { xwininfo -id "$OTHER" | awk '/Absolute upper-left X/ {print $4}'; }
wait_for 10 eval '[ "$(other_x)" -ge "$width" ] && [ "$(other_x)" -le "$((width + 10))" ]' \
  || fail "a maximised window does not start right of the strip: x $(other_x)"

echo "== [$WM] the docked window stays put"
xdotool windowmove "$WIN" 300 200 2>/dev/null || true
wmctrl -i -r "$WIN" -b add,maximized_vert,maximized_horz 2>/dev/null || true
wait_for 10 eval '[ "$(geometry)" = "0 0 $width $SCREEN_H" ]' || fail "a move or maximise was not undone: $(geometry)"

echo "== [$WM] typing into the docked window"
# A click into the first row, F2 opens its editor, and real key presses type
# into it.
row=$(tests/e2e/find_control.py kelo "tree item") || fail "the docked window shows no row"
# shellcheck disable=SC2086 # "x y"
xdotool mousemove $row click 1
wait_for 10 focused "$WIN" || fail "a click did not give the docked window the keyboard focus"
xdotool key F2
xdotool type --delay 60 "docked"
xdotool key Escape
wait_for 15 eval 'grep -q "docked" "$OUTLINE"' || fail "typing did not reach the docked window: $(cat "$OUTLINE")"

echo "== [$WM] the keyboard focus between another window and the dock, again and again"
# Window managers give a dock no focus of their own accord, and some hand it
# back to the window they last activated: every click must keep it.
# A person goes to the other window by clicking it, or through the task
# switcher where the click cannot reach the window manager: on Wayland the
# compositor never sees XTest's clicks, which XWayland delivers itself. (Such
# an activation request carries no time, and kwin_wayland once carried it out
# with a time older than the dock's click, which the X server ignored: asked
# again, as a person would try again.)
go_to_other() {
  if kelo_desktop_is "$WM" wayland; then wmctrl -i -a "$OTHER"; else xdotool mousemove $((width + 300)) 400 click 1; fi
}
for round in $(seq 10); do
  go_to_other
  wait_for 3 focused "$OTHER" || { go_to_other; wait_for 10 focused "$OTHER"; } ||
    fail "round $round: the other window did not take the focus"
  # shellcheck disable=SC2086 # "x y"
  xdotool mousemove $row click 1
  wait_for 10 focused "$WIN" ||
    fail "round $round: a click did not give the docked window the keyboard focus (it is on $(xdotool getwindowfocus 2>&1))"
done

echo "== [$WM] dragging the width handle at a person's pace"
drag_pointer $((width - 2)) 620 500
# A person grabs the edge again where it is drawn: once the window has
# followed the first drag.
wait_for 10 eval '[ "$(geometry | cut -d" " -f3)" = 622 ]' || fail "window after the first drag: $(geometry)"
drag_pointer 620 470 500
expected=472  # the page's edge keeps its 2 px distance from the pointer
wait_for 15 eval '[ "$(json_number "$DOCK_FILE" width)" = "$expected" ]' || fail "dock-settings.json width: $(cat "$DOCK_FILE")"
wait_for 10 eval '[ "$(geometry)" = "0 0 $expected $SCREEN_H" ]' || fail "window after the drag: $(geometry)"
[ "$(strut)" = "$expected, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ] || fail "strut after the drag: $(strut)"
# Past the limit: half the free width is the most a dock may take.
drag_pointer $((expected - 2)) $((SCREEN_W - 100)) 500
half=$((SCREEN_W / 2))
wait_for 15 eval '[ "$(json_number "$DOCK_FILE" width)" = "$half" ]' || fail "clamped width: $(cat "$DOCK_FILE")"
wait_for 10 eval '[ "$(geometry)" = "0 0 $half $SCREEN_H" ]' || fail "window after the clamped drag: $(geometry)"
drag_pointer $((half - 2)) $((expected - 2)) 500
wait_for 15 eval '[ "$(json_number "$DOCK_FILE" width)" = "$expected" ]' || fail "width after shrinking: $(cat "$DOCK_FILE")"
wait_for 10 eval '[ "$(geometry)" = "0 0 $expected $SCREEN_H" ]' || fail "window after shrinking: $(geometry)"

echo "== [$WM] ending the session while docked keeps the free placement"
end_session
[ "$(placement)" = "$FREE_STATE" ] || fail "window-state.json $(placement), closed free it was $FREE_STATE"
grep -q '"enabled": true' "$DOCK_FILE" || fail "dock-settings.json no longer enabled: $(cat "$DOCK_FILE")"

echo "== [$WM] starting again docks again at the same width"
start_kelo again
wait_for 30 eval '[ "$(strut)" = "$expected, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ]' || fail "not docked again: strut $(strut)"
wait_for 10 eval '[ "$(geometry)" = "0 0 $expected $SCREEN_H" ]' || fail "docked again at $(geometry)"

echo "== [$WM] closing from the docked window's own close button"
# Docked, the window is a panel without a title bar, and some window
# managers ignore a close request for it: the page offers its own.
point=$(tests/e2e/find_control.py kelo "push button" "KELOを閉じる" --enabled --wait 30) ||
  fail "the docked window offers no close button; buttons: $(buttons_shown)"
# shellcheck disable=SC2086 # "x y"
xdotool mousemove $point click 1
wait_for 20 kelo_exited || fail "KELO did not exit from its close button"
wait "$KELO_PID" || fail "KELO exited with $? from its close button"
grep -q '"enabled": true' "$DOCK_FILE" || fail "closing docked undocked it for the next start: $(cat "$DOCK_FILE")"
[ "$(placement)" = "$FREE_STATE" ] || fail "window-state.json $(placement), closed free it was $FREE_STATE"
start_kelo docked-again
wait_for 30 eval '[ "$(strut)" = "$expected, 0, 0, 0, 0, $((SCREEN_H - 1)), 0, 0, 0, 0, 0, 0" ]' || fail "not docked again after closing docked: strut $(strut)"

echo "== [$WM] undocking to the pinned mode"
click_fixed_mode 手前に固定
wait_for 10 eval '[ -z "$(strut)" ]' || fail "undocking left the strut; buttons now: $(buttons_shown)"
wait_for 10 workarea_is "0, 0, $SCREEN_W, $SCREEN_H" || fail "undocked, the work area is not the screen: $(xprop -root _NET_WORKAREA)"
wait_for 10 eval '[ "$(geometry)" = "$FREE" ]' || fail "the free window is back at $(geometry), not $FREE"
wait_for 10 eval 'xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE' || fail "the pinned window is not kept above"
grep -q '"alwaysOnTop": true' "$LOCAL/device-settings.json" || fail "alwaysOnTop was not saved"
wait_for 10 eval '[ "$(workspace)" = "$FREE_WORKSPACE" ] && [ "$(sticky)" = 0 ]' \
  || fail "undocked, the window is on workspace $(workspace) (sticky: $(sticky)), not on $FREE_WORKSPACE where it was"
grep -q '"enabled": false' "$DOCK_FILE" || fail "dock-settings.json still enabled"

echo "== [$WM] docking again: the docked window takes a click and keys at once"
# A person clicks into the docked window as soon as it is there and types on.
# Docking withdraws the window to change its type; the pass that showed it
# again once waited for a size GDK had not yet learned, a whole second in
# which the window stayed black and the keys went to whatever the window
# manager had focused meanwhile. Nothing waits here for the window to settle.
read -r row_x row_y < <(tests/e2e/find_control.py kelo "tree item") || fail "the pinned window shows no row"
read -r win_x win_y _ < <(geometry)
click_fixed_mode 固定なし
wait_for 10 eval '! xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE' || fail "not set free; buttons: $(buttons_shown)"
click_fixed_mode 左端に固定
wait_for 10 eval '[ "$(geometry)" = "0 0 $expected $SCREEN_H" ]' || fail "not docked in place: $(geometry)"
xdotool mousemove $((row_x - win_x)) $((row_y - win_y)) click 1
xdotool key --delay 80 F2
xdotool type --delay 80 " at once"
xdotool key Escape
wait_for 15 eval 'grep -q "docked at once" "$OUTLINE"' ||
  fail "a click and keys right after docking did not reach the item (focus on $(xdotool getwindowfocus 2>&1)): $(grep -o '"text": "[^"]*"' "$OUTLINE" | head -3 | paste -sd ' ')"
click_fixed_mode 手前に固定
wait_for 10 eval '[ -z "$(strut)" ] && [ "$(geometry)" = "$FREE" ]' || fail "not back at $FREE after docking again: $(geometry)"

# kwin_x11: mode cycles (free, docked, pinned) again and again beside a
# busy processor. A change of type while the window manager still owed an
# answer to a resize once left the window frozen for good after undocking:
# nothing drawn, clicks and the close request ignored.
kwin_mode_cycles() {
  local cycles=${KELO_DOCK_CYCLES:-20} i hog
  sh -c 'while :; do :; done' &
  hog=$!
  PIDS+=("$hog")
  for i in $(seq "$cycles"); do
    click_fixed_mode 固定なし
    wait_for 10 eval '! xprop -id "$WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE' || fail "cycle $i: not set free; buttons: $(buttons_shown)"
    click_fixed_mode 左端に固定
    wait_for 10 eval '[ -n "$(strut)" ] && [ "$(geometry)" = "0 0 $expected $SCREEN_H" ]' || fail "cycle $i: not docked: $(geometry)"
    click_fixed_mode 手前に固定
    wait_for 10 eval '[ -z "$(strut)" ] && [ "$(geometry)" = "$FREE" ]' || fail "cycle $i: not back at $FREE: $(geometry)"
    # Drawn: the page's light background, not a black client area.
    wait_for 10 eval '[ "$(import -window "$WIN" -format "%[fx:mean>0.3]" info: 2>/dev/null)" = 1 ]' \
      || fail "cycle $i: the undocked window is not drawn"
  done
  kill "$hog"
}
if [ "$WM" = kwin ]; then
  echo "== [$WM] mode cycles beside a busy processor"
  kwin_mode_cycles
fi

echo "== [$WM] Ctrl+Q closes KELO"
# The click on the fixed-mode button left the keyboard focus in the window.
wait_for 10 focused "$WIN" || fail "the pinned window does not have the keyboard focus"
xdotool key ctrl+q
wait_for 20 kelo_exited || fail "KELO did not exit on Ctrl+Q"
wait "$KELO_PID" || fail "KELO exited with $? on Ctrl+Q"

echo "== [$WM] a free window left hanging past the bottom edge comes back as it was"
start_kelo hanging
read -r hx _ _ hh < <(geometry)
wmctrl -i -r "$WIN" -e "0,$hx,$((SCREEN_H - hh + 120)),-1,-1"
if ! wait_for 5 eval 'read -r _ y _ h < <(geometry) && (( y + h > SCREEN_H + 60 ))'; then
  # mutter keeps every window inside the screen: nothing can hang there.
  echo "   (the window manager keeps windows inside the screen: $(geometry))"
  close_kelo
  passed
fi
HUNG=$(geometry)
click_fixed_mode 固定なし
wait_for 10 eval 'grep -q "\"alwaysOnTop\": false" "$LOCAL/device-settings.json"' || fail "the pinned window was not set free"
click_fixed_mode 左端に固定
wait_for 10 eval '[ -n "$(strut)" ] && [ "$(geometry | cut -d" " -f1,2,4)" = "0 0 $SCREEN_H" ]' ||
  fail "the hanging window did not dock: $(geometry), strut $(strut)"
click_fixed_mode 手前に固定
wait_for 10 eval '[ -z "$(strut)" ]' || fail "the hanging window did not undock"
wait_for 10 eval '[ "$(geometry)" = "$HUNG" ]' || fail "the hanging window came back at $(geometry), not $HUNG"
xdotool key ctrl+q
wait_for 20 kelo_exited || fail "KELO did not exit on Ctrl+Q"
passed
