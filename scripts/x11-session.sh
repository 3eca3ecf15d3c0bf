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
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp > "$KELO_X11_DIR/xvfb.log" 2>&1 &
  KELO_XVFB_PID=$!
  local display=""
  for _ in $(seq 1 100); do
    read -r -t 0.1 -u "$fd" display && break
  done
  exec {fd}<&-
  if [ -z "$display" ]; then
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
  [ -n "${KELO_OPENBOX_PID:-}" ] && kill "$KELO_OPENBOX_PID" 2>/dev/null
  [ -n "${KELO_XVFB_PID:-}" ] && kill "$KELO_XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KELO_X11_DIR:-}" ] && rm -rf "$KELO_X11_DIR"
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
