#!/usr/bin/env bash
# Checks scripts/desktop-session.sh on every window manager it offers (or on
# those named as arguments): the desktop starts, frames a client window,
# reserves a strut in _NET_WORKAREA, lets the keys the outline uses reach the
# focused client, and leaves no process, socket or folder behind on stop.
# Prints how long each window manager took to start.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/desktop-session.sh

if [ $# -gt 0 ]; then wms=("$@"); else wms=(openbox xfwm4 mutter kwin mutter-wayland); fi
failures=0
declare -A x_server=([openbox]=Xvfb [xfwm4]=Xvfb [mutter]=Xvfb [kwin]=Xvfb [mutter-wayland]=Xwayland)
declare -A wm_command=([openbox]=openbox [xfwm4]=xfwm4 [mutter]=mutter [kwin]=kwin_x11 [mutter-wayland]=mutter)
clients=()
fail() { echo "  FAIL $wm: $*"; failures=$((failures + 1)); }
ok() { echo "  ok   $wm: $*"; }
cleanup() {
  local pid
  for pid in "${clients[@]}"; do kill "$pid" 2>/dev/null || true; done
  kelo_desktop_stop
}
trap cleanup EXIT

# Polls a condition (a command) every 0.1 s for at most $1 seconds.
wait_until() {
  local end=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

find_window() { kelo_window_named "^$1\$" --onlyvisible; } # name -> the id of the mapped client called name
framed() { # the window manager reparented the window or published its frame
  local parent
  parent=$(xwininfo -id "$1" -tree 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$parent" ] && [ "$(printf '%d' "$parent")" != "$(printf '%d' "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')")" ] && return 0
  xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = '
}
workarea_is() { [[ $(xprop -root _NET_WORKAREA 2>/dev/null) == "_NET_WORKAREA(CARDINAL) = $1"* ]]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Key presses xev saw, one "MODIFIERS KEYSYM" a line, MODIFIERS being the
# Shift/Control/Alt bits of the state.
key_presses() {
  local state keysym
  sed -n '/^KeyPress event/,/^$/s/.*state \(0x[0-9a-f]*\), keycode [0-9]* (keysym 0x[0-9a-f]*, \([^)]*\)).*/\1 \2/p' "$1" |
    while read -r state keysym; do echo "$((state & 0xd)) $keysym"; done
}
saw_sentinel() { grep -qx '0 x' <<< "$(key_presses "$1")"; }

check_keys() { # log folder
  local log=$1/xev.log id missing=() want
  stdbuf -oL xev -name kelo-keys -event keyboard -geometry 300x200+400+300 > "$log" 2>&1 &
  clients+=("$!")
  if ! id=$(wait_until 20 find_window kelo-keys > /dev/null && find_window kelo-keys); then
    fail "xev window did not map"
    return
  fi
  xdotool mousemove --window "$id" 100 100 click 1
  wait_until 10 focused "$id" || xdotool windowfocus "$id"
  wait_until 10 focused "$id" || { fail "the clicked window did not get the focus"; return; }
  xdotool key --delay 60 alt+shift+Up alt+shift+Down Tab shift+Tab F2 Escape Delete ctrl+z x
  wait_until 20 saw_sentinel "$log" || { fail "xev saw no key presses"; return; }
  local seen
  seen=$(key_presses "$log")
  # Shift=1 Control=4 Alt=8 (Mod1)
  for want in '9 Up' '9 Down' '0 Tab' '1 ISO_Left_Tab' '0 F2' '0 Escape' '0 Delete' '4 z'; do
    grep -qx "$want" <<< "$seen" || missing+=("$want")
  done
  if [ ${#missing[@]} -eq 0 ]; then ok "the outline's keys reach the focused window"; else fail "keys taken by the window manager: ${missing[*]} (seen: $(tr "\n" , <<< "$seen"))"; fi
}

for wm in "${wms[@]}"; do
  echo "$wm"
  saved_display=${DISPLAY-unset}
  t0=$(date +%s%N)
  if ! kelo_desktop_start "$wm" 1600x900; then
    echo "  FAIL $wm: did not start"
    failures=$((failures + 1))
    continue
  fi
  t1=$(date +%s%N)
  echo "  started in $(((t1 - t0) / 1000000)) ms on $DISPLAY"
  dir=$KELO_DESKTOP_DIR
  # Everything the desktop runs: the X server and the window manager at least.
  procs=$(_kelo_desktop_owned_pids)
  # shellcheck disable=SC2086
  names=" $(for p in $procs; do tr -d '\n' < "/proc/$p/comm"; echo -n ' '; done)"
  echo "  processes:$names"
  [[ $names == *" ${x_server[$wm]} "* && $names == *" ${wm_command[$wm]} "* ]] || fail "X server or window manager not found"

  xmessage -name kelo-check -geometry 300x100+500+400 'desktop check' > /dev/null 2>&1 &
  clients+=("$!")
  if id=$(wait_until 20 find_window kelo-check > /dev/null && find_window kelo-check); then
    if wait_until 20 framed "$id"; then ok "the window is framed"; else fail "the window is not framed"; fi
    # A strut at the left edge must shrink the work area from the left.
    xprop -id "$id" -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL '120, 0, 0, 0, 0, 899, 0, 0, 0, 0, 0, 0'
    xprop -id "$id" -f _NET_WM_STRUT 32c -set _NET_WM_STRUT '120, 0, 0, 0'
    if wait_until 20 workarea_is '120, 0, 1480, 900'; then ok "_NET_WORKAREA keeps out of a strut"; else
      fail "_NET_WORKAREA did not follow the strut: $(xprop -root _NET_WORKAREA 2>&1)"
    fi
    xprop -id "$id" -remove _NET_WM_STRUT_PARTIAL
    xprop -id "$id" -remove _NET_WM_STRUT
    if wait_until 20 workarea_is '0, 0, 1600, 900'; then ok "_NET_WORKAREA is the screen again without it"; else
      fail "_NET_WORKAREA kept the strut: $(xprop -root _NET_WORKAREA 2>&1)"
    fi
  else
    fail "xmessage did not map"
  fi
  check_keys "$dir"

  for pid in "${clients[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  clients=()
  kelo_desktop_stop
  kelo_desktop_stop # twice is harmless
  # shellcheck disable=SC2086
  left=$(_kelo_desktop_alive $procs)
  [ -z "$left" ] || fail "left running: $(for p in $left; do tr -d '\n' < "/proc/$p/comm"; echo -n " ($p) "; done)"
  [ ! -e "$dir" ] || fail "$dir is left"
  [ "${DISPLAY-unset}" = "$saved_display" ] || fail "DISPLAY is not restored"
  [ -z "$left" ] && [ ! -e "$dir" ] && ok "stop leaves nothing behind"
done

# A window manager that dies at start: start fails at once, shows its log
# and leaves nothing running.
wm="xfwm4 that crashes"
echo "$wm"
fake=$(mktemp -d /tmp/kelo-fake-wm-XXXXXX)
printf '#!/bin/sh\necho "cannot open the display: simulated crash" >&2\nexit 1\n' > "$fake/xfwm4"
chmod +x "$fake/xfwm4"
saved_display=${DISPLAY-unset}
if PATH="$fake:$PATH" kelo_desktop_start xfwm4 800x600 2> "$fake/stderr"; then
  fail "start succeeded"
  kelo_desktop_stop
else
  if grep -q 'simulated crash' "$fake/stderr" && grep -q 'exited' "$fake/stderr"; then ok "start fails and shows the log"; else
    fail "start did not show the log: $(cat "$fake/stderr")"
  fi
  dir=$(sed -n 's|.*last lines of \(/tmp/kelo-desktop-[^/]*\)/wm.log.*|\1|p' "$fake/stderr")
  if [ -z "$dir" ] || [ -e "$dir" ]; then fail "the desktop folder '$dir' is left"; fi
  if [ -n "${KELO_DESKTOP_DIR:-}" ] || [ "${DISPLAY-unset}" != "$saved_display" ]; then fail "the caller's variables are not restored"; fi
  left=$(for f in /proc/[0-9]*/environ; do grep -qszxF "KELO_DESKTOP_OWNER=$dir" "$f" && echo "${f//[^0-9]/}"; done || true)
  # shellcheck disable=SC2086
  left=$(_kelo_desktop_alive $left)
  if [ -z "$left" ]; then ok "nothing is left running"; else fail "left running: $left"; fi
fi
rm -rf "$fake"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all desktops passed"
