#!/usr/bin/env bash
# End to end: KELO's command line on the real program. --help, --version and
# --print without a display; --add handed to a running KELO (the window keeps
# out of the way) and starting one; refused texts; the desktop entry's "新しい項目"
# action. Each case has its own XDG folders. Uses the program built by 10-host
# unless KELO_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/x11-session.sh
. scripts/stage-helpers.sh

stage_begin kelo-cli

outline() { echo "$1/data/app.talvik.kelo/outline.json"; }
# The texts of the top-level items of outline.json, one JSON string a line.
top_texts() { python3 -c 'import json,sys; [print(json.dumps(n["text"], ensure_ascii=False)) for n in json.load(open(sys.argv[1]))["nodes"]]' "$1" 2>/dev/null; }
last_top_text_is() { [ "$(top_texts "$(outline "$1")" | tail -1)" == "$2" ]; }
active_window() { xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //' | xargs printf '%d\n'; }
is_active() { [ "$(active_window)" == "$1" ]; }
# Runs KELO in a home without a display; its output in $out, its errors in $err, its exit code in $code.
run_without_display() { # home args...
  local home=$1
  shift
  code=0
  in_home "$home" env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$kelo" "$@" > "$work/out" 2> "$work/err" || code=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
# A window of another program, active, as a launcher or a shortcut leaves the
# focus; sets $other. The one before goes.
other_pid=
other_window() {
  [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null
  other=
  xmessage -title "other-program-$1" "another program" > /dev/null 2>&1 &
  other_pid=$!
  pids+=("$other_pid")
  wait_for 20 kelo_window_named "^other-program-$1\$" > /dev/null || { failed "another program's window appears"; return 1; }
  other=$(kelo_window_named "^other-program-$1\$")
  xdotool windowactivate --sync "$other" 2>/dev/null || true
  wait_for 10 is_active "$other" || { failed "another program's window is active"; return 1; }
}
# Starts KELO in a home and waits until its first outline is saved; sets $pid and $id.
start_ready() { # home [args...]
  local home=$1
  shift
  start_in "$home" "$home/kelo.log" "$kelo" "$@"
  pid=$started
  id=$(kelo_wait_window 60) || { failed "the window appears" "$(tail -5 "$home/kelo.log")"; return 1; }
  wait_for 60 test -f "$(outline "$home")" || { failed "the first outline is saved"; return 1; }
}
stop() { # pid
  kill "$1" 2>/dev/null || true
  ended "$1" 30 || kill -9 "$1" 2>/dev/null || true
}

echo "Without a display"
home=$(new_home nodisplay)
run_without_display "$home" --help
expect_eq "--help: exit code 0" "$code" 0
check "--help: the usage on standard output" grep -q "^Usage: kelo \[OPTION\]" "$work/out"
version=$(sed -n 's/^project(kelo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
run_without_display "$home" --version
expect_eq "--version: exit code 0" "$code" 0
expect_eq "--version: the project's version" "$out" "KELO $version"
run_without_display "$home" --bogus
expect_eq "an unknown option: exit code 2" "$code" 2
check "an unknown option is named" grep -q "unknown option '--bogus'" "$work/err"
run_without_display "$home" --print
expect_eq "--print without outline.json: exit code 0" "$code" 0
expect_eq "--print without outline.json: prints nothing" "$out$err" ""
check "--print writes nothing into the home" test ! -e "$home/data/app.talvik.kelo" -a ! -e "$home/state/app.talvik.kelo"

# The page's copy and --print write the same Markdown: both from one stored outline.
mkdir -p "$home/data/app.talvik.kelo"
cat > "$(outline "$home")" <<'EOF'
{
  "schemaVersion": 1,
  "documentId": "2f9d7d1c-1d6e-4b55-9d38-0e0d1f4c9a11",
  "revision": 7,
  "updatedAt": "2026-12-17T09:00:00.000Z",
  "nodes": [
    {"id": "a", "text": "買い物", "children": [
      {"id": "b", "text": "牛乳\n  低脂肪 ", "children": [{"id": "c", "text": "C:\\dir\\", "children": []}]},
      {"id": "d", "text": "", "children": []}
    ]},
    {"id": "e", "text": "電話\r\n\r\n", "children": []}
  ]
}
EOF
run_without_display "$home" --print
expect_eq "--print: exit code 0" "$code" 0
copied=$(node --input-type=module -e "
  import { listAsMarkdown } from './page/assets/outline/list-text.js';
  import { readFileSync } from 'node:fs';
  process.stdout.write(listAsMarkdown(JSON.parse(readFileSync(process.argv[1], 'utf8')).nodes));" "$(outline "$home")")
expect_eq "--print writes the Markdown list the page's copy writes" "$out" "$copied"
expect_eq "--print: the list" "$out" "$(printf '%s\n' '- 買い物' '  - 牛乳\' '    低脂肪' '    - C:\dir\\' '  -' '- 電話')"
printf '{"schemaVersion": 1, "nodes": [' > "$(outline "$home")"
run_without_display "$home" --print
expect_eq "--print of a damaged outline.json: exit code 1" "$code" 1
expect_eq "--print of a damaged outline.json: nothing on standard output" "$out" ""
check "--print of a damaged outline.json: the reader's message on standard error" \
  grep -q "cannot read .*outline.json: .* at line 1 column" "$work/err"

echo "Refused texts"
home=$(new_home refused)
for text in "" " " $'\n'; do
  run_without_display "$home" --add "$text"
  expect_eq "--add $(printf '%q' "$text"): exit code 2" "$code" 2
  check "--add $(printf '%q' "$text"): says why" grep -q "the text to add is empty" "$work/err"
done
code=0
in_home "$home" timeout 20 "$kelo" --add "$(head -c 70000 /dev/zero | tr '\0' x)" > /dev/null 2> "$work/err" || code=$?
expect_eq "a text too long to hand over: exit code 2" "$code" 2
check "a text too long to hand over: says why" grep -q "too long to hand to a running KELO" "$work/err"
check "a refused text starts no KELO" test ! -e "$(outline "$home")"

echo "--add with KELO running"
home=$(new_home running)
if start_ready "$home" && other_window running; then
  code=0
  in_home "$home" timeout 20 "$kelo" --add "牛乳を買う" > "$home/add.log" 2>&1 || code=$?
  expect_eq "--add hands over and exits 0" "$code" 0
  if wait_for 20 last_top_text_is "$home" '"牛乳を買う"'; then
    pass "the item is saved as the last top-level item"
  else
    failed "the item is saved as the last top-level item" "$(top_texts "$(outline "$home")" | tr '\n' ' ')"
  fi
  check "the window is not brought forward" is_active "$other"
  in_home "$home" timeout 20 "$kelo" --add=$'a|b\\c\n二行目' --add "次" > /dev/null 2>&1 || true
  if wait_for 20 last_top_text_is "$home" '"次"'; then
    expect_eq "texts keep bars, backslashes and line breaks, and come in the order given" \
      "$(top_texts "$(outline "$home")" | tail -2 | head -1)" '"a|b\\c\n二行目"'
  else
    failed "two texts given together are both saved" "$(top_texts "$(outline "$home")" | tr '\n' ' ')"
  fi
  run_without_display "$home" --add ""
  expect_eq "an empty text is refused with KELO running: exit code 2" "$code" 2
  in_home "$home" timeout 20 "$kelo" --add "見せる" --show > /dev/null 2>&1 || true
  wait_for 20 last_top_text_is "$home" '"見せる"' || failed "--add --show saves the item"
  if wait_for 10 is_active "$id"; then pass "--show brings the window forward"; else failed "--show brings the window forward" "active $(active_window), KELO $id"; fi
  stop "$pid"
  expect_eq "KELO still ends with exit code 0" "$code" 0
fi

echo "--add with no KELO running"
home=$(new_home starting)
other_window starting || true
start_in "$home" "$home/kelo.log" "$kelo" --add "最初の項目"
pid=$started
if id=$(kelo_wait_window 60); then
  if wait_for 30 last_top_text_is "$home" '"最初の項目"'; then
    pass "KELO starts with the item added and saved"
  else
    failed "KELO starts with the item added and saved" "$(top_texts "$(outline "$home")" | tr '\n' ' ')"
  fi
  if [ -n "$other" ]; then check "the new window does not take the focus" is_active "$other"; fi
else
  failed "KELO starts for --add" "$(tail -5 "$home/kelo.log")"
fi
stop "$pid"

echo "The desktop entry's action"
home=$(new_home action)
action=$(sed -n '/^\[Desktop Action new-item\]/,/^\[/p' packaging/app.talvik.kelo.desktop)
expect_eq "the action is named 新しい項目" "$(sed -n 's/^Name=//p' <<< "$action")" "新しい項目"
exec_line=$(sed -n 's/^Exec=kelo //p' <<< "$action")
if start_ready "$home" && other_window action; then
  # shellcheck disable=SC2086 # the Exec line's arguments, split as a launcher splits them
  in_home "$home" timeout 20 "$kelo" $exec_line > /dev/null 2>&1 || failed "the action's command exits 0"
  if wait_for 10 is_active "$id"; then pass "the action brings the window forward"; else failed "the action brings the window forward"; fi
  xdotool type --delay 20 "typed here"
  if wait_for 20 last_top_text_is "$home" '"typed here"'; then
    pass "the action opens a new last item for typing"
  else
    failed "the action opens a new last item for typing" "$(top_texts "$(outline "$home")" | tr '\n' ' ')"
  fi
  stop "$pid"
fi

if [ -n "$other_pid" ]; then
  kill "$other_pid" 2>/dev/null || true
  wait "$other_pid" 2>/dev/null || true
fi
if [ "$failures" -gt 0 ]; then
  echo "command line: $failures failed"
  exit 1
fi
echo "command line passed"
