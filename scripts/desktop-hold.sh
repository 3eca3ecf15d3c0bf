#!/usr/bin/env bash
# Holds one virtual desktop (scripts/desktop-session.sh) for a program that is
# not a shell, such as the Node end-to-end tests:
#
#   scripts/desktop-hold.sh WM [WIDTHxHEIGHT]
#
# Prints "DISPLAY=:N" once the window manager has claimed the screen, then
# keeps the desktop until its standard input closes or it gets SIGTERM/SIGINT,
# and stops it. The caller dying closes the pipe too, so nothing outlives it.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/desktop-session.sh"

reader=""
trap '[ -z "$reader" ] || kill "$reader" 2>/dev/null; kelo_desktop_stop' EXIT
trap 'exit 0' TERM INT HUP
kelo_desktop_start "$@" || exit 1
echo "DISPLAY=$DISPLAY"
[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
[ -z "${XAUTHORITY:-}" ] || echo "XAUTHORITY=$XAUTHORITY"
echo "READY"
# cat ends at end of input; `wait`, unlike `read`, is interrupted by a
# signal, so the trap runs at once. (A background command's input would be
# /dev/null without the explicit redirection.)
exec 3<&0
cat <&3 > /dev/null &
reader=$!
wait "$reader"
