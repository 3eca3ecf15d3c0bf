#!/usr/bin/env bash
# The dock end to end on the desktops people run: the real binary with the
# window managers of openbox, Xfce (xfwm4), GNOME on X11 and on Wayland
# (mutter; KELO through XWayland) and KDE on X11 and on Wayland (kwin_x11,
# kwin_wayland; KELO through XWayland), and on sway (KELO
# through XWayland) and a bare X server, where nothing can reserve a strip or
# keep a window on top; openbox on a screen scaled by two; GNOME on Wayland
# with two monitors, the primary on the right: every desktop of the table in
# scripts/desktop-session.sh, and a window manager that crashes at start. See
# tests/e2e/dock-desktop.sh, dock-scaled.sh and dock-two-monitors.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/desktop-session.sh

failed=()

# A window manager that dies at start: the start fails at once, shows its
# log, leaves nothing running and gives the caller's variables back.
echo "== a window manager that crashes at start"
fake=$(mktemp -d /tmp/kelo-fake-wm-XXXXXX)
printf '#!/bin/sh\necho "cannot open the display: simulated crash" >&2\nexit 1\n' > "$fake/xfwm4"
chmod +x "$fake/xfwm4"
crash() { echo "FAIL [crashing window manager]: $*"; failed+=("crashing-wm"); }
saved_display=${DISPLAY-unset}
if PATH="$fake:$PATH" kelo_desktop_start xfwm4 800x600 2> "$fake/stderr"; then
  crash "the start succeeded"
  kelo_desktop_stop
else
  grep -q 'simulated crash' "$fake/stderr" && grep -q 'exited' "$fake/stderr" || crash "the start did not show the log: $(cat "$fake/stderr")"
  dir=$(sed -n 's|.*last lines of \(/tmp/kelo-desktop-[^/]*\)/wm.log.*|\1|p' "$fake/stderr")
  [ -n "$dir" ] && [ ! -e "$dir" ] || crash "the desktop folder '$dir' is left"
  [ -z "${KELO_DESKTOP_DIR:-}" ] && [ "${DISPLAY-unset}" = "$saved_display" ] || crash "the caller's variables are not given back"
  left=$(_kelo_desktop_owned_pids "$dir")
  # shellcheck disable=SC2086 # a list of process ids
  left=$(_kelo_desktop_alive $left)
  [ -z "$left" ] || crash "left running: $left"
fi
rm -rf "$fake"

for wm in ${KELO_DOCK_DESKTOPS:-$(kelo_desktops) openbox-scaled mutter-wayland-two-monitors}; do
  case $wm in
    openbox-scaled) run=(tests/e2e/dock-scaled.sh) ;;  # GDK_SCALE=2
    mutter-wayland-two-monitors) run=(tests/e2e/dock-two-monitors.sh) ;;  # the primary on the right
    *) run=(tests/e2e/dock-desktop.sh "$wm") ;;
  esac
  if ! "${run[@]}"; then failed+=("$wm"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "dock end-to-end failed on: ${failed[*]}"
  exit 1
fi
echo "dock end-to-end: passed on every desktop"
