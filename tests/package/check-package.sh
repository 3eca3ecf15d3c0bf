#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks it the way a
# user meets it: the files it installs, the dependencies dpkg-shlibdeps
# computed, valid desktop entry and AppStream metadata, and that the menu
# entry's command starts KELO from the unpacked package.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${KELO_BUILD_DIR:-build}

failures=0
check() { # description command...
  local what=$1
  shift
  if "$@"; then echo "  ok   $what"; else echo "  FAIL $what"; failures=$((failures + 1)); fi
}

rm -f "$build"/kelo_*.deb
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/kelo_*_amd64.deb)
echo "package: $deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/kelo ./usr/share/applications/app.talvik.kelo.desktop \
            ./usr/share/metainfo/app.talvik.kelo.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/app.talvik.kelo.svg; do
  check "installs $path" grep -qx "$path" <<< "$contents"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libglib2.0-0 libstdc++6; do
  check "depends on $lib (computed from the binary)" grep -q "$lib" <<< "$depends"
done

unpacked=$(mktemp -d /tmp/kelo-deb-XXXXXX)
. scripts/x11-session.sh
cleanup() {
  [ -n "${kelo_pid:-}" ] && kill "$kelo_pid" 2>/dev/null
  kelo_x11_stop
  rm -rf "$unpacked"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$unpacked/root"

check "desktop entry is valid" desktop-file-validate "$unpacked/root/usr/share/applications/app.talvik.kelo.desktop"
check "AppStream metadata is valid" appstreamcli validate --no-net --pedantic \
  "$unpacked/root/usr/share/metainfo/app.talvik.kelo.metainfo.xml"

project_version=$(sed -n 's/^project(kelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
check "the metadata's release is the project's version" grep -q "<release version=\"$project_version\"" \
  "$unpacked/root/usr/share/metainfo/app.talvik.kelo.metainfo.xml"

# The menu entry's Exec line (not its actions'), run with the package's bin folder on PATH.
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/ s/^Exec=//p' "$unpacked/root/usr/share/applications/app.talvik.kelo.desktop")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$unpacked/root/usr/share/applications/app.talvik.kelo.desktop")
kelo_home "$unpacked/home"
kelo_x11_start
env PATH="$unpacked/root/usr/bin:$PATH" "${KELO_HOME_ENV[@]}" sh -c "exec $exec_line" 2> "$unpacked/kelo.log" &
kelo_pid=$!
if window=$(kelo_wait_window 60); then
  echo "  ok   the menu entry's command opens the KELO window"
  check "the window's class matches StartupWMClass ($wm_class)" \
    grep -q "\"$wm_class\"" <<< "$(xprop -id "$window" WM_CLASS)"
  wmctrl -i -c "$window"
  status=0
  wait "$kelo_pid" || status=$?
  kelo_pid=
  check "closing the window ends KELO with exit code 0" test "$status" -eq 0
else
  echo "  FAIL the menu entry's command did not open a window"; cat "$unpacked/kelo.log"
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failed"
  exit 1
fi
echo "package check passed"
