#!/usr/bin/env bash
# The dock end to end on the desktops people run: the real binary with the
# window managers of openbox, Xfce (xfwm4), GNOME on X11 and on Wayland
# (mutter; KELO through XWayland) and KDE on X11 and on Wayland (kwin_x11,
# kwin_wayland; KELO through XWayland), and on sway (KELO
# through XWayland) and a bare X server, where nothing can reserve a strip or
# keep a window on top; openbox on a screen scaled by two; GNOME on Wayland
# with two monitors, the primary on the right. See tests/e2e/dock-desktop.sh,
# dock-scaled.sh and dock-two-monitors.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=()
for wm in ${KELO_DOCK_DESKTOPS:-openbox xfwm4 mutter kwin mutter-wayland kwin-wayland sway none openbox-scaled mutter-wayland-two-monitors}; do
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
