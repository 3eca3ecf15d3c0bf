# A virtual desktop for running KELO end to end, with the window manager of
# one of the big desktops. Sourced (bash); safe under `set -euo pipefail`.
#
#   kelo_desktop_start WM [WIDTHxHEIGHT]   (default 1920x1080)
#   kelo_desktop_stop
#   kelo_window_named PATTERN [xdotool search options]
#
# WM is one of:
#   openbox         Xvfb + openbox (no key bindings)
#   xfwm4           Xvfb + xfwm4 (Xfce)
#   mutter          Xvfb + mutter --x11 (GNOME on X11)
#   kwin            Xvfb + kwin_x11 (KDE Plasma on X11)
#   mutter-wayland  mutter as a headless Wayland compositor; KELO runs as an X
#                   client of its XWayland, as on GNOME on Wayland
#   kwin-wayland    kwin_wayland --virtual as a Wayland compositor; KELO runs
#                   as an X client of its XWayland, as on KDE Plasma on Wayland
#   sway            sway as a headless Wayland compositor (as nobody: it
#                   refuses root); KELO runs as an X client of its XWayland.
#                   A tiling desktop: no work area, nothing kept above others
#   none            Xvfb alone: no window manager, no work area
#
# Start returns once the window manager has claimed the screen and publishes
# a work area; it exports DISPLAY and a session bus (DBUS_SESSION_BUS_ADDRESS)
# that later clients share, which also carries the accessibility bus. For
# mutter-wayland and kwin-wayland it also exports XAUTHORITY (when XWayland
# wants one) and XDG_RUNTIME_DIR=$KELO_DESKTOP_DIR/run (the compositor's
# sockets live there); a caller may point XDG_RUNTIME_DIR elsewhere for KELO
# afterwards, since DISPLAY and XAUTHORITY do not depend on it.
# WAYLAND_DISPLAY is never exported, so GTK clients use X; the Wayland
# socket's name is in KELO_DESKTOP_WAYLAND_DISPLAY.
#
# The window manager runs with its own HOME and XDG folders under
# KELO_DESKTOP_DIR (the real ~/.config is never read or written) and its log
# goes to KELO_DESKTOP_DIR/wm.log. Stop ends everything start began (window
# manager, XWayland, Xvfb, the bus and what the bus activated), waits for it,
# removes KELO_DESKTOP_DIR and restores the variables start changed.

. "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
. "$(dirname "${BASH_SOURCE[0]}")/home.sh"

KELO_DESKTOP_VARS="DISPLAY XAUTHORITY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY"

# The desktops, written once for the launcher and the tests: the X server
# KELO talks to, the window manager's process name, whether the desktop can
# dock a window (struts, a work area, a window kept above) and whether it
# tiles its windows over the screen.
#   name            server    process       dock  tiles
KELO_DESKTOP_TABLE="
  openbox         Xvfb      openbox       yes   no
  xfwm4           Xvfb      xfwm4         yes   no
  mutter          Xvfb      mutter        yes   no
  kwin            Xvfb      kwin_x11      yes   no
  mutter-wayland  Xwayland  mutter        yes   no
  kwin-wayland    Xwayland  kwin_wayland  yes   no
  sway            Xwayland  sway          no    yes
  none            Xvfb      -             no    no
"
# kelo_desktops: every desktop's name, one a line.
kelo_desktops() { awk 'NF {print $1}' <<< "$KELO_DESKTOP_TABLE"; }
# kelo_desktop_field WM server|process|dock|tiles: that column of the table.
kelo_desktop_field() {
  local column
  case $2 in server) column=2 ;; process) column=3 ;; dock) column=4 ;; tiles) column=5 ;; *) return 1 ;; esac
  awk -v wm="$1" -v c="$column" '$1 == wm {print $c; found = 1} END {exit !found}' <<< "$KELO_DESKTOP_TABLE"
}
# kelo_desktop_is WM dock|tiles|wayland: whether the desktop has that property.
kelo_desktop_is() {
  case $2 in
    wayland) [ "$(kelo_desktop_field "$1" server)" = Xwayland ] ;;
    *) [ "$(kelo_desktop_field "$1" "$2")" = yes ] ;;
  esac
}

# Succeeds once the window manager named by _NET_SUPPORTING_WM_CHECK is alive
# (its check window names itself) and it supports struts and a work area
# (sway has neither).
# Not the root's _NET_WORKAREA itself: kwin_x11 sets it only once the work
# area first changes (a window with a strut).
_kelo_desktop_wm_ready() {
  local check id supported
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ $check == *"window id # "* ]] || return 1
  id=${check##*# }
  [[ $(xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id # $id" ]] || return 1
  kelo_desktop_is "$KELO_DESKTOP_WM" dock || return 0
  supported=$(xprop -root _NET_SUPPORTED 2>/dev/null) || return 1
  supported=", ${supported#*= }, "
  [[ $supported == *", _NET_WM_STRUT_PARTIAL, "* && $supported == *", _NET_WORKAREA, "* ]]
}

# Every process start began: they all carry KELO_DESKTOP_OWNER in their
# environment (what the bus activates inherits it from the bus). $1: the
# desktop's folder, if not the running one's.
_kelo_desktop_owned_pids() {
  local env_file pid dir=${1:-$KELO_DESKTOP_DIR}
  for env_file in /proc/[0-9]*/environ; do
    pid=${env_file#/proc/}
    pid=${pid%/environ}
    if grep -qszxF "KELO_DESKTOP_OWNER=$dir" "$env_file"; then
      echo "$pid"
    fi
  done
}

# Prints those of the given processes that still run (a zombie has ended).
_kelo_desktop_alive() {
  local pid
  for pid in "$@"; do
    if kelo_running "$pid"; then echo "$pid"; fi
  done
  return 0
}

_kelo_desktop_fail() {
  echo "kelo_desktop_start ${KELO_DESKTOP_WM:-}: $*" >&2
  local log
  for log in wm.log xvfb.log; do
    if [ -s "${KELO_DESKTOP_DIR:-}/$log" ]; then
      echo "--- last lines of $KELO_DESKTOP_DIR/$log" >&2
      tail -n 30 "$KELO_DESKTOP_DIR/$log" >&2
    fi
  done
  echo "--- still running: $(_kelo_desktop_alive $KELO_DESKTOP_PIDS | tr '\n' ' ')(of$KELO_DESKTOP_PIDS)" >&2
  kelo_desktop_stop
  return 1
}

_kelo_desktop_has_line() { [ -n "$(sed -n 1p "$1" 2>/dev/null)" ] && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]; }
_kelo_desktop_xwayland_up() {
  local n auth
  n=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$KELO_DESKTOP_DIR/wm.log" | head -n 1)
  [ -n "$n" ] || return 1
  for auth in "$KELO_DESKTOP_DIR"/run/.mutter-Xwaylandauth.*; do
    [ -e "$auth" ] || continue
    DISPLAY=$n XAUTHORITY=$auth xdpyinfo > /dev/null 2>&1 || continue
    export DISPLAY=$n XAUTHORITY=$auth
    return 0
  done
  return 1
}

kelo_desktop_start() {
  local wm=${1:-} size=${2:-1920x1080} timeout=${KELO_DESKTOP_TIMEOUT:-60} var rc
  if [ -z "$wm" ] || ! kelo_desktop_field "$wm" server > /dev/null; then
    echo "kelo_desktop_start: unknown window manager '$wm' ($(kelo_desktops | paste -sd ' '))" >&2
    return 1
  fi
  [[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "kelo_desktop_start: size '$size' is not WIDTHxHEIGHT" >&2; return 1; }
  if [ -n "${KELO_DESKTOP_DIR:-}" ]; then
    echo "kelo_desktop_start: a desktop is already running ($KELO_DESKTOP_DIR)" >&2
    return 1
  fi
  # Remember what the caller had, for stop to put back.
  for var in $KELO_DESKTOP_VARS; do
    if [ -n "${!var+set}" ]; then eval "_kelo_desktop_saved_$var=\${$var}"; else unset "_kelo_desktop_saved_$var"; fi
  done

  KELO_DESKTOP_WM=$wm
  KELO_DESKTOP_DIR=$(mktemp -d /tmp/kelo-desktop-XXXXXX)
  KELO_DESKTOP_PIDS=""
  KELO_DESKTOP_WAYLAND_DISPLAY=""
  local dir=$KELO_DESKTOP_DIR
  unset WAYLAND_DISPLAY DISPLAY XAUTHORITY
  # The window manager's own home (the folder itself: its run folder holds
  # the compositor's sockets); KELO_DESKTOP_OWNER marks its processes.
  kelo_home "$dir"
  local wm_env=(env KELO_DESKTOP_OWNER="$dir" "${KELO_HOME_ENV[@]}" GSETTINGS_BACKEND=keyfile)
  _kelo_desktop_write_config "$dir"

  if ! kelo_desktop_is "$wm" wayland; then
    # -noreset: by default the server resets when its last client leaves (the
    # readiness probe below), and a window manager connecting during that
    # reset fails to open the display.
    env KELO_DESKTOP_OWNER="$dir" Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3> "$dir/display" > "$dir/xvfb.log" 2>&1 &
    KELO_DESKTOP_PIDS+=" $!"
    disown "$!"
    wait_for --while "$!" 30 _kelo_desktop_has_line "$dir/display" || _kelo_desktop_fail "Xvfb did not start: $(cat "$dir/xvfb.log")" || return 1
    DISPLAY=":$(sed -n 1p "$dir/display")"
    export DISPLAY
    # Announced is not always answering yet on a busy machine.
    wait_for --while "${KELO_DESKTOP_PIDS##* }" 30 xdpyinfo > /dev/null 2>&1 ||
      _kelo_desktop_fail "Xvfb on $DISPLAY does not answer: $(cat "$dir/xvfb.log")" || return 1
  fi
  # A bus of its own that later clients share; what it activates (xfconfd,
  # kglobalaccel5, the accessibility bus) gets the window manager's folders.
  local bus
  bus=$("${wm_env[@]}" dbus-daemon --session --fork --nopidfile --address="unix:path=$dir/run/bus" \
    --print-address=1 --print-pid=1 2>> "$dir/dbus.log") ||
    _kelo_desktop_fail "dbus-daemon did not start: $(cat "$dir/dbus.log")" || return 1
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  KELO_DESKTOP_PIDS+=" ${bus##*$'\n'}"
  [ "$wm" = none ] && return 0

  case $wm in
    openbox) "${wm_env[@]}" openbox --config-file "$dir/openbox-rc.xml" > "$dir/wm.log" 2>&1 & ;;
    xfwm4) "${wm_env[@]}" xfwm4 --replace > "$dir/wm.log" 2>&1 & ;;
    mutter) "${wm_env[@]}" mutter --x11 --replace --sm-disable > "$dir/wm.log" 2>&1 & ;;
    kwin) "${wm_env[@]}" kwin_x11 --replace > "$dir/wm.log" 2>&1 & ;;
    mutter-wayland)
      KELO_DESKTOP_WAYLAND_DISPLAY=kelo-${dir##*-}
      export XDG_RUNTIME_DIR=$dir/run
      # KELO_DESKTOP_SECOND_MONITOR=1: another monitor of that size right of it.
      "${wm_env[@]}" mutter --wayland --headless --sm-disable --virtual-monitor "$size" \
        ${KELO_DESKTOP_SECOND_MONITOR:+--virtual-monitor "$size"} \
        --wayland-display="$KELO_DESKTOP_WAYLAND_DISPLAY" > "$dir/wm.log" 2>&1 &
      ;;
    kwin-wayland)
      KELO_DESKTOP_WAYLAND_DISPLAY=kelo-${dir##*-}
      export XDG_RUNTIME_DIR=$dir/run
      local kwin
      kwin=$(_kelo_desktop_kwin_wayland "$dir") || _kelo_desktop_fail "kwin_wayland cannot run here" || return 1
      # The program kwin starts once XWayland is up names its display.
      "${wm_env[@]}" "$kwin" --virtual --width "${size%x*}" --height "${size#*x}" --xwayland \
        --socket "$KELO_DESKTOP_WAYLAND_DISPLAY" "$dir/announce-display" > "$dir/wm.log" 2>&1 &
      ;;
    sway)
      _kelo_desktop_sway_folder "$dir" "$size"
      "${wm_env[@]}" HOME="$dir/sway" XDG_RUNTIME_DIR="$dir/sway" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_RENDERER=pixman env -u DBUS_SESSION_BUS_ADDRESS setpriv --reuid=nobody --regid=nogroup --clear-groups \
        sway -c "$dir/sway/config" > "$dir/wm.log" 2>&1 &
      ;;
  esac
  local wm_pid=$!
  disown "$wm_pid"
  KELO_DESKTOP_PIDS="$wm_pid$KELO_DESKTOP_PIDS"
  if [ "$wm" = mutter-wayland ]; then
    rc=0
    wait_for --while "$wm_pid" "$timeout" _kelo_desktop_xwayland_up || rc=$?
    [ "$rc" = 0 ] || _kelo_desktop_fail "XWayland did not answer within $timeout s$([ "$rc" = 2 ] && echo ' (mutter exited)')" || return 1
  elif [ "$wm" = kwin-wayland ]; then
    rc=0
    wait_for --while "$wm_pid" "$timeout" _kelo_desktop_has_line "$dir/display" || rc=$?
    [ "$rc" = 0 ] || _kelo_desktop_fail "kwin_wayland's XWayland did not start within $timeout s$([ "$rc" = 2 ] && echo ' (kwin exited)')" || return 1
    read -r DISPLAY XAUTHORITY < "$dir/display" || true
    export DISPLAY
    if [ -n "$XAUTHORITY" ]; then export XAUTHORITY; else unset XAUTHORITY; fi
  elif [ "$wm" = sway ]; then
    rc=0
    wait_for --while "$wm_pid" "$timeout" _kelo_desktop_has_line "$dir/sway/display" || rc=$?
    [ "$rc" = 0 ] || _kelo_desktop_fail "sway's XWayland did not let us in within $timeout s$([ "$rc" = 2 ] && echo ' (sway exited)')" || return 1
    DISPLAY=$(sed -n 1p "$dir/sway/display")
    export DISPLAY
  fi
  rc=0
  wait_for --while "$wm_pid" "$timeout" _kelo_desktop_wm_ready || rc=$?
  [ "$rc" = 0 ] || _kelo_desktop_fail "the window manager did not claim $DISPLAY within $timeout s$([ "$rc" = 2 ] && echo ' (it exited)')" || return 1
  return 0
}

# Configurations that leave the keys the outline uses to the application.
_kelo_desktop_write_config() {
  local dir=$1
  # openbox's default Alt+Shift+Up/Down bindings would swallow the outline's
  # move keys: no key bindings at all.
  cat > "$dir/openbox-rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
</openbox_config>
XML
}

# sway's own folder (its runtime folder too), which it writes as nobody. Once
# XWayland is up, sway's first command lets root's clients in and names the
# display.
_kelo_desktop_sway_folder() {
  local dir=$1 size=$2
  chmod 711 "$dir"
  mkdir -m 700 "$dir/sway"
  cat > "$dir/sway/config" <<EOF
xwayland force
output HEADLESS-1 resolution $size
exec sh -c 'xhost +si:localuser:root > /dev/null && echo "\$DISPLAY" > $dir/sway/display'
EOF
  chown -R nobody:nogroup "$dir/sway"
}

# Prints the kwin_wayland to run. The packaged one carries a file capability
# (to raise its limits), which a container without that capability in its
# bounding set refuses to execute: then a plain copy in the desktop's folder.
# Also writes the program kwin starts with XWayland's display and authority.
_kelo_desktop_kwin_wayland() {
  local dir=$1 kwin
  kwin=$(command -v kwin_wayland) || return 1
  if ! "$kwin" --version > /dev/null 2>&1; then
    cp "$kwin" "$dir/kwin_wayland" || return 1
    kwin=$dir/kwin_wayland
    "$kwin" --version > /dev/null 2>&1 || return 1
  fi
  cat > "$dir/announce-display" <<EOF
#!/bin/sh
echo "\$DISPLAY \${XAUTHORITY:-}" > "$dir/display"
EOF
  chmod +x "$dir/announce-display"
  echo "$kwin"
}

_kelo_desktop_none_alive() { [ -z "$(_kelo_desktop_alive "$@")" ]; }
# Ends the given processes: TERM, then KILL after 5 s; waits until they have
# ended. It never calls `wait`: the desktop's processes are disowned when
# started, so the shell reaps them by itself and reports no job; and bash 5.2's
# `wait` for a child it has already reaped can block for good when called from
# a trap (a clean-up after Ctrl+C or a closed terminal).
_kelo_desktop_end() {
  local pids
  pids=$(_kelo_desktop_alive "$@")
  # shellcheck disable=SC2086,SC2046 # lists of process ids
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null || true
    if ! wait_for 5 _kelo_desktop_none_alive $pids; then
      kill -KILL $(_kelo_desktop_alive $pids) 2>/dev/null || true
      wait_for 5 _kelo_desktop_none_alive $pids || true
    fi
  fi
  return 0
}

kelo_desktop_stop() {
  local dir=${KELO_DESKTOP_DIR:-} var first rest
  if [ -n "$dir" ]; then
    # The window manager first (mutter and kwin_wayland take XWayland down
    # with them), then the X server and the bus, then anything else that
    # carries the mark.
    read -r first rest <<< "${KELO_DESKTOP_PIDS:-}" || true
    # shellcheck disable=SC2086,SC2046 # lists of process ids
    {
      [ -z "$first" ] || _kelo_desktop_end "$first"
      [ -z "$rest" ] || _kelo_desktop_end $rest
      # Until none is left: a signal to the whole group (a closed terminal)
      # can have a bus start a service again while the others end.
      local owned
      for _ in 1 2 3 4 5; do
        owned=$(_kelo_desktop_owned_pids 2>/dev/null || true)
        [ -n "$owned" ] || break
        _kelo_desktop_end $owned
      done
    }
    rm -rf "$dir" 2>/dev/null || true
  fi
  if [ -n "${KELO_DESKTOP_WM:-}" ]; then
    for var in $KELO_DESKTOP_VARS; do
      eval "if [ -n \"\${_kelo_desktop_saved_$var+set}\" ]; then export $var=\"\$_kelo_desktop_saved_$var\"; else unset $var; fi"
      unset "_kelo_desktop_saved_$var"
    done
  fi
  unset KELO_DESKTOP_DIR KELO_DESKTOP_WM KELO_DESKTOP_PIDS KELO_DESKTOP_WAYLAND_DISPLAY
  return 0
}

# Prints the id of the first window whose name matches PATTERN, or fails.
# xdotool's walk of the window tree fails outright when a window goes away
# during it, as frames do while a window manager maps a window: callers poll.
kelo_window_named() {
  local id
  id=$(xdotool search "${@:2}" --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && echo "$id"
}
