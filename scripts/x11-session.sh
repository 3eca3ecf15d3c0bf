# Helpers for running KELO on a virtual display; sourced by start.sh and the
# end-to-end test stage. Needs xvfb, openbox, xdotool, x11-utils. The desktop
# itself comes from desktop-session.sh, which also offers other window managers.
. "$(dirname "${BASH_SOURCE[0]}")/desktop-session.sh"

# Starts Xvfb and openbox (1280x1024); sets DISPLAY.
kelo_x11_start() {
  kelo_desktop_start openbox 1280x1024
}

kelo_x11_stop() {
  kelo_desktop_stop
}

# Prints the id of KELO's visible window once it is mapped (waits up to $1 s).
kelo_wait_window() {
  wait_for "${1:-30}" kelo_window_named '^KELO$' --onlyvisible
}
