# Helpers for running KELO on a virtual display; sourced by start.sh and the
# end-to-end test stage. Needs xvfb, openbox, xdotool, x11-utils.

# Starts Xvfb and openbox; sets DISPLAY, KELO_X11_DIR and the PIDs to stop.
kelo_x11_start() {
  KELO_X11_DIR=$(mktemp -d /tmp/kelo-x11-XXXXXX)
  # openbox's default Alt+Shift+Up/Down bindings would swallow the outline's
  # move keys: this configuration has no key bindings at all.
  cat > "$KELO_X11_DIR/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
</openbox_config>
XML
  local display=""
  for n in $(seq 90 150); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=$n
      break
    fi
  done
  [ -n "$display" ] || { echo "no free X display number" >&2; return 1; }
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > "$KELO_X11_DIR/xvfb.log" 2>&1 &
  KELO_XVFB_PID=$!
  for _ in $(seq 1 100); do
    xdpyinfo -display ":$display" > /dev/null 2>&1 && break
    sleep 0.1
  done
  if ! xdpyinfo -display ":$display" > /dev/null 2>&1; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display"
  openbox --config-file "$KELO_X11_DIR/rc.xml" > "$KELO_X11_DIR/openbox.log" 2>&1 &
  KELO_OPENBOX_PID=$!
  # The window manager is ready once it has claimed the screen.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  echo "openbox did not start" >&2
  return 1
}

kelo_x11_stop() {
  local pid
  for pid in ${KELO_OPENBOX_PID:-} ${KELO_XVFB_PID:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  [ -n "${KELO_X11_DIR:-}" ] && rm -rf "$KELO_X11_DIR" 2>/dev/null
  return 0
}

# Prints the id of KELO's visible window once it is mapped (waits up to $1 s).
kelo_wait_window() {
  local limit=${1:-30} id
  for _ in $(seq 1 $((limit * 10))); do
    id=$(xdotool search --onlyvisible --name '^KELO$' 2>/dev/null | head -1)
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
