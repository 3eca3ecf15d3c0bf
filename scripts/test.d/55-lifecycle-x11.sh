#!/usr/bin/env bash
# End to end: how the real program ends and recovers under Xvfb + openbox:
# signals, a web process that dies, a placement that cannot be saved, an
# outline too large to open, and KELO killed outright. Each case has its own
# XDG folders. Uses the program built by 10-host unless KELO_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/x11-session.sh
. scripts/stage-helpers.sh

stage_begin kelo-life

# Starts KELO in a home, its output to $home/kelo.log; sets $started.
start_kelo() { start_in "$1" "$1/kelo.log" "$kelo"; }
outline() { echo "$1/data/app.talvik.kelo/outline.json"; }
placement_file() { echo "$1/state/app.talvik.kelo/window-state.json"; }
has_text() { grep -q "\"text\": \"$2\"" "$1" 2>/dev/null; }
# The WebKitWebProcess below a program (directly or through a sandbox helper).
web_process() { # pid
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    if [ "$(cat /proc/"$child"/comm 2>/dev/null)" == WebKitWebProces ]; then echo "$child"; return 0; fi
    web_process "$child" && return 0
  done
  return 1
}
has_new_web_process() { local now; now=$(web_process "$1") && [ "$now" != "$2" ]; }
# Starts KELO in a fresh home and waits until its first outline is saved;
# sets $pid and $id (the window).
start_ready() { # home
  start_kelo "$1"
  pid=$started
  id=$(kelo_wait_window 60) || { failed "the window appears" "$(tail -5 "$1/kelo.log")"; return 1; }
  wait_for 60 test -f "$(outline "$1")" || { failed "the first outline is saved"; return 1; }
}
# Types into the first (only) item: click it, F2, type. Each key is an edit
# of the document; the autosave writes 800 ms after the last one.
type_into_first_item() { # text
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  xdotool mousemove --window "$id" 120 56 click 1
  xdotool key F2
  xdotool type --delay 20 "$1"
}

echo "Signals close the window as its close button does"
home=$(new_home sigterm)
if start_ready "$home"; then
  type_into_first_item "beforesignal"
  if has_text "$(outline "$home")" beforesignal; then
    failed "SIGTERM came before the autosave" "the test was too slow to tell"
  fi
  kill -TERM "$pid" 2>/dev/null || true
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "SIGTERM: exit code 0" || failed "SIGTERM: exit code 0" "got $code; $(tail -3 "$home/kelo.log")"
  check "SIGTERM: the text typed just before is in outline.json" has_text "$(outline "$home")" beforesignal
  check "SIGTERM: window-state.json was written" test -s "$(placement_file "$home")"
fi
for signal in INT HUP; do
  home=$(new_home "sig$signal")
  start_ready "$home" || continue
  kill -"$signal" "$pid" || true
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "SIG$signal: exit code 0" || failed "SIG$signal: exit code 0" "got $code"
  check "SIG$signal: window-state.json was written" test -s "$(placement_file "$home")"
done

# A terminal's Ctrl+C, a closed terminal and the end of a session signal every
# process of KELO at once, its web processes too.
for signal in TERM INT HUP; do
  home=$(new_home "group$signal")
  start_in "$home" "$home/kelo.log" setsid "$kelo"
  pid=$started
  id=$(kelo_wait_window 60) || { failed "group SIG$signal: the window appears" "$(tail -5 "$home/kelo.log")"; continue; }
  wait_for 60 test -f "$(outline "$home")" || { failed "group SIG$signal: the first outline is saved"; continue; }
  [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" == "$pid" ] || { failed "group SIG$signal: KELO leads its own process group"; continue; }
  type_into_first_item "group$signal"
  if has_text "$(outline "$home")" "group$signal"; then
    failed "group SIG$signal came before the autosave" "the test was too slow to tell"
  fi
  kill -"$signal" -- -"$pid" 2>/dev/null || true
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "group SIG$signal: exit code 0" || failed "group SIG$signal: exit code 0" "got $code; $(tail -3 "$home/kelo.log")"
  check "group SIG$signal: the text typed just before is in outline.json" has_text "$(outline "$home")" "group$signal"
done

# A page that does not answer never pins the window: the close request goes
# unanswered, the window closes anyway, says so and exits non-zero.
home=$(new_home unanswered)
if start_ready "$home"; then
  web=$(web_process "$pid") || web=none
  kill -STOP "$web" 2>/dev/null || true
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
  [ "$code" != 0 ] && [ "$code" != none ] && pass "a close request the page does not answer ends KELO, non-zero ($code)" \
    || failed "a close request the page does not answer ends KELO, non-zero" "got $code"
  check "it says so in the log" grep -q "did not answer the close request" "$home/kelo.log"
  check "the stopped web process does not outlive KELO" wait_for 10 gone "$web"
  kill -9 "$web" 2>/dev/null || true
fi

# A page that cannot answer (its web process stopped): the bound or a second signal ends KELO.
home=$(new_home sigstuck)
if start_ready "$home"; then
  web=$(web_process "$pid") || web=none
  kill -STOP "$web" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  ended "$pid" 30 || true
  [ "$code" == 143 ] && pass "SIGTERM with a page that cannot answer ends after the bound" \
    || failed "SIGTERM with a page that cannot answer ends after the bound" "got $code"
  check "the window state is saved at that exit too" test -s "$(placement_file "$home")"
  check "the stopped web process does not outlive KELO" wait_for 10 gone "$web"
  kill -9 "$web" 2>/dev/null || true
fi
home=$(new_home sigtwice)
if start_ready "$home"; then
  web=$(web_process "$pid") || web=none
  kill -STOP "$web" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || true
  wait_for 10 grep -q 'closing' "$home/kelo.log" || true
  kill -INT "$pid" 2>/dev/null || true
  # Well inside the bound: the second signal does not wait for it.
  ended "$pid" 2 || true
  [ "$code" == 130 ] && pass "a second signal ends at once" || failed "a second signal ends at once" "got $code"
  kill -9 "$web" 2>/dev/null || true
fi

echo "The web process ends unexpectedly"
home=$(new_home crash)
if start_ready "$home"; then
  web=$(web_process "$pid") || web=none
  type_into_first_item "beforecrash"
  wait_for 20 has_text "$(outline "$home")" beforecrash || failed "the first text is saved"
  kill -9 "$web" 2>/dev/null || true
  check "it is logged" wait_for 20 grep -q "web process of window \`main\` crashed; reloading" "$home/kelo.log"
  check "a new web process shows the page again" wait_for 30 has_new_web_process "$pid" "$web"
  # Typing works again once the reloaded page is ready: try until it lands.
  for attempt in 1 2 3 4 5; do
    type_into_first_item "aftercrash$attempt"
    if wait_for 10 grep -q "aftercrash$attempt" "$(outline "$home")"; then break; fi
  done
  check "typing after the reload reaches outline.json" grep -q "beforecrashaftercrash" "$(outline "$home")"
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "the reloaded window closes with exit code 0" || failed "the reloaded window closes" "got $code"
fi
# A page that keeps ending is not loaded again, and the window says so
# instead of looking alive with keys going nowhere.
home=$(new_home crashrepeated)
if start_ready "$home"; then
  for end in 1 2 3 4; do
    # Each time once the page shows its rows again: WebKit aborts the whole
    # program when a web process dies while it is still being launched.
    tests/e2e/find_control.py kelo "tree item" --wait 30 > /dev/null || break
    web=$(web_process "$pid") || break
    kill -9 "$web" 2>/dev/null || true
    [ "$end" == 4 ] || wait_for 30 has_new_web_process "$pid" "$web" || break
  done
  check "the fourth end in a minute is logged as the last" wait_for 20 grep -q "not reloaded any more" "$home/kelo.log"
  shows_given_up() { tests/e2e/find_control.py kelo label "表示処理が1分間に何度も異常終了" --wait 20 > /dev/null; }
  check "the window says the page is given up, as a screen reader reads it" shows_given_up
  import -window "$id" "$work/given-up.png" 2>/dev/null || true
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
  [ "$code" != none ] && pass "that window still closes" || failed "that window still closes"
fi
home=$(new_home crashclose)
if start_ready "$home"; then
  kill -9 "$(web_process "$pid")" 2>/dev/null || true
  wait_for 20 grep -q "crashed" "$home/kelo.log" || true
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "closing right after the crash works" || failed "closing right after the crash works" "got $code"
fi

echo "A placement that cannot be saved never keeps the window open"
for case in folder deleted replaced link; do
  home=$(new_home "state-$case")
  state=$(placement_file "$home")
  mkdir -p "$(dirname "$state")"
  case $case in
    folder) mkdir "$state" ;;
    link) echo "not window state" > "$home/victim" && ln -s "$home/victim" "$state" ;;
  esac
  start_ready "$home" || continue
  case $case in
    deleted) rm -rf "$(dirname "$state")" ;;
    replaced) rm -rf "$(dirname "$state")" && echo "not a folder" > "$(dirname "$state")" ;;
  esac
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "$case: the window closes with exit code 0" || failed "$case: the window closes" "got $code"
  case $case in
    link)
      check "link: the file it pointed to is untouched" grep -qx "not window state" "$home/victim"
      check "link: window-state.json is a file of its own" bash -c "[ -f '$state' ] && [ ! -L '$state' ]" ;;
    # Deleted, the folder may come back (the web view keeps its storage there)
    # and the save then succeeds: closing is what matters.
    deleted) ;;
    *) check "$case: the failure is logged" grep -q "cannot save the window placement" "$home/kelo.log" ;;
  esac
done

echo "Odd files at the data paths never hang KELO, and a link at outline.json is kept"
for case in fifo-state fifo-outline; do
  home=$(new_home "$case")
  target=$(placement_file "$home")
  [ "$case" == fifo-outline ] && target=$(outline "$home")
  mkdir -p "$(dirname "$target")"
  mkfifo "$target"
  start_kelo "$home"
  pid=$started
  if id=$(kelo_wait_window 60); then
    pass "$case: the window appears"
    wmctrl -i -c "$id"
    ended "$pid" 30 || true
    [ "$code" == 0 ] && pass "$case: the window closes with exit code 0" || failed "$case: the window closes" "got $code"
    [ "$case" == fifo-outline ] && check "$case: the FIFO is left as it is" test -p "$target"
  else
    failed "$case: the window appears" "$(tail -3 "$home/kelo.log")"
  fi
done
home=$(new_home outline-link)
mkdir -p "$home/Sync" "$(dirname "$(outline "$home")")"
node -e '
  const doc = { schemaVersion: 1, documentId: "00000000-0000-4000-8000-000000000000", revision: 1,
    updatedAt: "2026-01-01T00:00:00.000Z",
    nodes: [{ id: "00000000-0000-4000-8000-000000000001", text: "", children: [] }] };
  require("fs").writeFileSync(process.argv[1], JSON.stringify(doc, null, 2));
' "$home/Sync/outline.json"
ln -s "$home/Sync/outline.json" "$(outline "$home")"
if start_ready "$home"; then
  # outline.json exists from the start, so nothing tells from outside when
  # the page has loaded it: type until the text arrives (bounded).
  for _ in 1 2 3 4; do
    type_into_first_item "throughthelink"
    xdotool key Escape
    wait_for 10 grep -q throughthelink "$home/Sync/outline.json" && break
  done
  check "link: the typed text reaches the file the link leads to" grep -q throughthelink "$home/Sync/outline.json"
  check "link: outline.json is still the link" test -L "$(outline "$home")"
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
fi

echo "An outline too large to open"
limit=$(outline_limit_bytes)
# The page refuses to save what the host would refuse to open.
expect_eq "the page's size limit is the binary's" \
  "$(node -e 'import("./page/assets/outline/document.js").then((m) => console.log(m.MAX_FILE_BYTES))')" "$limit"
home=$(new_home large)
big=$(outline "$home")
mkdir -p "$(dirname "$big")"
node -e '
  const limit = Number(process.argv[2]);
  const nodes = [];
  let size = 0;
  for (let i = 0; size <= limit; i++) {
    nodes.push({ id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`, text: "x".repeat(200), children: [] });
    size += 300;
  }
  const doc = { schemaVersion: 1, documentId: "00000000-0000-4000-8000-000000000000", revision: 1,
    updatedAt: "2026-01-01T00:00:00.000Z", nodes };
  require("fs").writeFileSync(process.argv[1], JSON.stringify(doc, null, 2));
' "$big" "$limit"
before=$(sha256sum "$big")
start_kelo "$home"
pid=$started
if id=$(kelo_wait_window 60); then
  # The page reports the refusal and does not take the close request.
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
  [ "$code" == 0 ] && pass "the window closes with exit code 0" || failed "the window closes" "got $code"
  [ "$(sha256sum "$big")" == "$before" ] && pass "the file is untouched" || failed "the file is untouched"
else
  failed "the window appears"
fi

echo "No web process outlives KELO"
home=$(new_home killed)
if start_ready "$home"; then
  web=$(web_process "$pid") || web=none
  kill -9 "$pid" 2>/dev/null || true
  check "the web process ends when KELO is killed" wait_for 20 gone "$web"
  kill -9 "$web" 2>/dev/null || true
fi

echo "A folder KELO cannot use is said in a dialog, not only on standard error"
home=$(new_home unusable)
rm -rf "$home/state" && echo "not a folder" > "$home/state"
start_kelo "$home"
pid=$started
shows_start_failure() { tests/e2e/find_control.py kelo label "KELO を起動できません" --wait 60 > /dev/null; }
check "the dialog says KELO cannot start" shows_start_failure
check "the log says so too" grep -q "error while setting up KELO: " "$home/kelo.log"
if id=$(kelo_wait_window 10); then wmctrl -i -c "$id"; fi
ended "$pid" 30 || true
expect_eq "closing the dialog ends KELO with exit code 1" "$code" 1

echo "A single-instance guard that cannot be taken is said in the window"
home=$(new_home noguard)
# The guard's folder a link: it is refused for the lock, the files still work.
mkdir -p "$home/elsewhere" && ln -s "$home/elsewhere" "$home/state/app.talvik.kelo"
if start_ready "$home"; then
  says_no_guard() { tests/e2e/find_control.py kelo "status bar" --text "二重起動を防げません" --wait 30 > /dev/null; }
  check "the notice line says a second launch opens a second window" says_no_guard
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
fi

echo "A second launch never opens a second window on one outline"
home=$(new_home stopped)
if start_ready "$home"; then
  # As a hung KELO: it holds the guard but answers nothing.
  kill -STOP "$pid"
  start_in "$home" "$home/second.log" "$kelo"
  second=$started
  ended "$second" 30 || true
  expect_eq "beside a stopped KELO a second launch ends with exit code 2" "$code" 2
  check "it says why on standard error" grep -q "KELO is already running, but it does not answer" "$home/second.log"
  kill -CONT "$pid"
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
fi

echo "start.sh leaves nothing behind, however it is stopped"
# The ways a person stops it: Ctrl+C in its terminal (SIGINT to the whole
# foreground group), closing the terminal (SIGHUP to the group), and kill.
# A terminal's foreground job has every signal's default, whatever this stage
# inherited. Started as a background job or with nohup instead, INT and HUP
# are ignored and the script cannot trap them; Ctrl+C in another terminal's
# group still ends its X server and window manager, and KELO with them.
desktops_now() { { ls -d /tmp/kelo-desktop-* 2>/dev/null || true; } | sort; }
for way in "INT group" "HUP group" "TERM script" "INT group ignored"; do
  read -r signal target ignored <<< "$way"
  way="$signal to the $target${ignored:+, INT and HUP ignored}"
  home=$(new_home "start-$signal-$target${ignored:+-ignored}")
  before=$(desktops_now)
  dispositions=--default-signal=INT,HUP,TERM
  [ -z "$ignored" ] || dispositions=--ignore-signal=INT,HUP
  start_in "$home" "$home/start.log" env "$dispositions" -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XAUTHORITY \
    KELO_START_SECONDS=600 setsid bash "$PWD/scripts/start.sh"
  script=$started
  if ! wait_for 120 grep -q "KELO is running" "$home/start.log"; then
    failed "start.sh ($way): KELO starts" "$(tail -5 "$home/start.log")"
    kill -TERM -- -"$script" 2>/dev/null || true
    continue
  fi
  desktop=$(comm -13 <(echo "$before") <(desktops_now) | head -1)
  started_kelo=$({ grep -lszxF "XDG_DATA_HOME=$home/data" /proc/[0-9]*/environ 2>/dev/null || true; } | tr '\0' '\n' |
    sed -n 's,^/proc/\([0-9]*\)/environ$,\1,p' | while read -r p; do
      [ "$(readlink /proc/"$p"/exe 2>/dev/null)" == "$PWD/build/src/app/kelo" ] && echo "$p"; done | head -1 || true)
  if [ "$target" == group ]; then kill -"$signal" -- -"$script" 2>/dev/null || true; else kill -"$signal" "$script"; fi
  if ! ended "$script" 60; then
    # What it was still doing, for the failure below.
    echo "   start.sh ($way) still runs; its log ends:"; tail -5 "$home/start.log" | sed 's/^/     /'
    echo "   its processes and the desktop's:"
    ps -eo pid,ppid,pgid,stat,wchan:24,etime,args | awk -v s="$script" 'NR == 1 || $1 == s || $2 == s || $3 == s' | sed 's/^/     /'
    for p in $({ grep -lszxF "KELO_DESKTOP_OWNER=$desktop" /proc/[0-9]*/environ 2>/dev/null || true; } | tr '\0' '\n' |
      sed -n 's,^/proc/\([0-9]*\)/environ$,\1,p'); do
      ps -o pid=,ppid=,pgid=,stat=,wchan:24=,etime=,args= -p "$p" | sed 's/^/     /'
    done
  fi
  # Ignored, KELO ends with its display, and the script with KELO's code.
  [ -n "$ignored" ] || expect_eq "start.sh ($way): exit code" "$code" 0
  # The KELO start.sh builds and runs, whichever binary the other checks test.
  check "start.sh ($way): its KELO was found running" test -n "$started_kelo"
  check "start.sh ($way): KELO has ended" gone "${started_kelo:-0}"
  check "start.sh ($way): its virtual desktop folder is gone" test -n "$desktop" -a ! -e "${desktop:-/nonexistent}"
  leftover=$({ grep -lszxF "KELO_DESKTOP_OWNER=$desktop" /proc/[0-9]*/environ 2>/dev/null || true; } | wc -l)
  expect_eq "start.sh ($way): nothing it started still runs" "$leftover" 0
done

if [ "$failures" -gt 0 ]; then
  echo "$failures lifecycle check(s) failed"
  exit 1
fi
echo "All lifecycle checks passed."
