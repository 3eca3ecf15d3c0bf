#!/usr/bin/env bash
# End to end: Japanese typed through a real input method (ibus + mozc) into the
# real program under Xvfb + openbox, keys from xdotool. mozc refuses to run as
# root, so the input-method session (its bus, ibus-daemon, mozc) and KELO run
# as an unprivileged user (nobody) when the stage runs as root. Each case has
# its own KELO folders; outline.json is the witness. Uses the program built by
# 10-host unless KELO_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/x11-session.sh
. scripts/stage-helpers.sh

stage_begin kelo-ime
# The unprivileged session enters its homes.
chmod 755 "$work"

user=()
if [ "$(id -u)" = 0 ]; then
  user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# The user's session: HOME for ibus and mozc, and a bus of its own.
session=$work/session
kelo_home "$session"
session_env=("${KELO_HOME_ENV[@]}")
mkdir -p "$session/config/mozc"
# Hiragana from the first key, as a Japanese user has it set up.
cat > "$session/config/mozc/ibus_config.textproto" <<'EOF'
engines {
  name : "mozc-jp"
  longname : "Mozc"
  layout : "default"
  layout_variant : ""
  layout_option : ""
  rank : 80
}
active_on_launch: True
EOF
[ -z "${user[*]}" ] || chown -R nobody:nogroup "$session"
as_user() {
  "${user[@]}" env "${session_env[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$session/run/bus" GSETTINGS_BACKEND=memory \
    KELO_DESKTOP_OWNER="$KELO_DESKTOP_DIR" "$@"
}
as_user dbus-daemon --session --fork --nopidfile --address="unix:path=$session/run/bus" 2> "$session/dbus.log" ||
  { echo "the user's bus did not start: $(cat "$session/dbus.log")" >&2; exit 1; }
# A build in a folder the user cannot enter runs from a copy.
if ! as_user test -x "$kelo"; then
  install -m 755 "$kelo" "$work/kelo"
  kelo=$work/kelo
fi
as_user ibus-daemon --panel=disable --emoji-extension=disable > "$session/ibus.log" 2>&1 &
disown
# `ibus engine NAME` reports failure even when it sets the engine: read it back.
mozc_set() { as_user ibus engine mozc-jp > /dev/null 2>&1; [ "$(as_user ibus engine 2> /dev/null)" == mozc-jp ]; }
if ! wait_for 30 mozc_set; then
  echo "ibus with mozc did not start: $(tail -5 "$session/ibus.log")" >&2
  exit 1
fi
ibus_address=$(as_user ibus address)
# Another window to take the focus.
KELO_DESKTOP_OWNER=$KELO_DESKTOP_DIR xmessage -name elsewhere -title elsewhere "another window" 2> /dev/null &
disown
other=$(wait_for 30 kelo_window_named '^elsewhere$') ||
  { echo "the other window did not appear" >&2; exit 1; }

outline() { echo "$1/data/app.talvik.kelo/outline.json"; }
# Sets $items to the items' texts in order, each followed by "|" (so an empty
# item shows too); the file is read again only once a save has replaced it.
read_items() { # outline.json
  local stamp
  stamp=$(stat -c '%i %.9Y %s' "$1" 2> /dev/null) || stamp=none
  [ "$1 $stamp" != "${items_of:-}" ] || return 0
  items_of="$1 $stamp"
  items=$(node -e '
    const walk = (nodes) => nodes.flatMap((node) => [node.text, ...walk(node.children)]);
    try { console.log(walk(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).nodes).map((text) => text + "|").join("")); } catch {}
  ' "$1")
}
items_are() { read_items "$1" && [ "$items" == "$2" ]; }
holds() { read_items "$1" && [[ "|$items" == *"|$2|"* ]]; }

# Starts KELO as the user in a fresh home with the input method, waits for its
# first outline, and opens the first item's editor; sets $pid and $id.
start_editing() { # home
  [ -z "${user[*]}" ] || chown -R nobody:nogroup "$1"
  start_in "$1" "$1/kelo.log" "${user[@]}" env HOME="$session" DBUS_SESSION_BUS_ADDRESS="unix:path=$session/run/bus" \
    KELO_DESKTOP_OWNER="$KELO_DESKTOP_DIR" GTK_IM_MODULE=ibus IBUS_ADDRESS="$ibus_address" "$kelo"
  pid=$started
  id=$(kelo_wait_window 60) || { failed "the window appears" "$(tail -5 "$1/kelo.log")"; return 1; }
  wait_for 60 test -f "$(outline "$1")" || { failed "the first outline is saved"; return 1; }
  xdotool windowactivate --sync "$id"
  xdotool mousemove --window "$id" 120 56 click 1
  xdotool key F2
}
# Plays one case's steps: type:ROMAJI (typed through the input method),
# key:KEYS, wait:TEXT (until the item on disk reads TEXT, which shows the
# input method has got that far: the pre-edit is in the document), away (another
# window takes the focus) and back.
play() { # home steps...
  local home=$1 step
  shift
  for step in "$@"; do
    case $step in
      type:*) xdotool type --delay 80 "${step#type:}" ;;
      key:*) xdotool key --delay 80 "${step#key:}" ;;
      wait:*) wait_for 20 holds "$(outline "$home")" "${step#wait:}" || { echo "    no item read ${step#wait:}: $items"; return 1; } ;;
      away) xdotool windowactivate --sync "$other" ;;
      back) xdotool windowactivate --sync "$id" ;;
    esac
  done
}

# name | steps | the items afterwards. Every case then presses Enter (which
# finishes the item and adds the next, so it also shows that the composition
# was over) and Escape: the empty last item. nihon → 日本, kaigi → かいぎ
# (会議 once converted with Space). When another window takes the focus, ibus
# commits the open composition: once is right, twice (what WebKit passes on
# without the page's guard) is the fault.
cases=(
  "Enter that commits a conversion adds no item | type:nihon key:space key:Return | 日本"
  "Escape cancels only the pre-edit; the edit goes on | type:nihon key:space key:Return type:kaigi wait:日本かいぎ key:Escape type:ka key:Return | 日本か"
  "spaces typed with no pre-edit are all kept | key:space key:space type:ka key:Return key:space key:space | 　　か　　"
  "undo takes back one whole composition | type:nihon key:space key:Return type:kaigi key:space key:Return wait:日本会議 key:ctrl+z | 日本"
  "the focus leaves during a pre-edit: it is committed once | type:nihon key:space key:Return type:kaigi wait:日本かいぎ away back | 日本かいぎ"
  "the focus leaves during a conversion: it is committed once | type:nihon key:space key:Return type:kaigi key:space wait:日本会議 away back | 日本会議"
  "undo after the focus left takes back that composition whole | type:nihon key:space key:Return type:kaigi wait:日本かいぎ away back key:ctrl+z | 日本"
)

echo "Japanese through ibus + mozc"
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name steps expected <<< "$entry"
  name=${name% } steps=${steps# } expected=${expected# }
  expected="$expected||"
  n=$((n + 1))
  home=$(new_home "case$n")
  start_editing "$home" || continue
  # shellcheck disable=SC2086 # the steps are words
  if play "$home" $steps; then
    xdotool key --delay 80 Return Escape
    if wait_for 20 items_are "$(outline "$home")" "$expected"; then
      pass "$name"
    else
      failed "$name" "the items read $items, expected $expected"
    fi
  else
    failed "$name"
  fi
  wmctrl -i -c "$id" || true
  wait_for 30 gone "$pid" || kill -9 "$pid" 2>/dev/null || true
done

if [ "$failures" -gt 0 ]; then
  echo "$failures input-method check(s) failed"
  exit 1
fi
echo "All input-method checks passed."
