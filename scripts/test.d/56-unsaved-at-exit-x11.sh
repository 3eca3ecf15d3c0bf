#!/usr/bin/env bash
# End to end: edits that cannot reach outline.json are not lost when KELO has
# to end (here SIGTERM with a page whose saves are refused): the host writes
# them to "outline (unsaved …).json", beside outline.json or, when that
# folder takes no file, in the local state folder, ends with a failing exit
# code, and the next start names the file in the notice line. Under Xvfb +
# openbox with the real binary; the notice is read from the accessibility bus
# as a screen reader reads it. Uses the program built by 10-host unless
# KELO_BINARY is set.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/x11-session.sh
. scripts/stage-helpers.sh

stage_begin kelo-unsaved

data_folder() { echo "$1/data/app.talvik.kelo"; }
state_folder() { echo "$1/state/app.talvik.kelo"; }
# The recovery files in a folder, one a line.
copies_in() { find "$1" -maxdepth 1 -name 'outline (unsaved *).json' 2>/dev/null | sort; }
has_copy_with() { # folder text
  local copy
  while IFS= read -r copy; do grep -qF "$2" "$copy" && return 0; done < <(copies_in "$1")
  return 1
}
# What the program shows to a screen reader, as find_control.py reads it
# (the system's Python: it has the accessibility bindings).
shows() { # role name-prefix seconds
  /usr/bin/python3 tests/e2e/find_control.py kelo "$1" "$2" --wait "$3" > /dev/null 2> "$work/last-seen"
}
# Waits (bounded) until the notice line, read from the accessibility bus,
# holds `text`; on failure $work/last-seen has what it held last.
notice_shows() { # text seconds
  /usr/bin/python3 - "$1" "$2" > "$work/last-seen" 2>&1 <<'PY'
import sys, time
sys.path.insert(0, 'tests/e2e')
import find_control
from gi.repository import Atspi
wanted, end = sys.argv[1], time.monotonic() + float(sys.argv[2])
last = 'no notice line on the accessibility bus'
while True:
    for app in find_control.apps_named('kelo'):
        node = find_control.find(app, 'status bar', '', False)
        if node is not None:
            try:
                last = Atspi.Text.get_text(node, 0, -1)
            except Exception as error:  # the page changed under the read
                last = str(error)
    if wanted in last:
        sys.exit(0)
    if time.monotonic() >= end:
        print(f'the notice line held: {last!r}')
        sys.exit(1)
    time.sleep(0.2)
PY
}

# A compact outline.json `under` bytes below the limit: an empty first item
# (where the test types), then items of filler text.
write_outline_under_limit() { # path under
  mkdir -p "$(dirname "$1")"
  node -e '
    const [path, limit, under] = [process.argv[1], Number(process.argv[2]), Number(process.argv[3])];
    const doc = { schemaVersion: 1, documentId: "00000000-0000-4000-8000-000000000000", revision: 1,
      updatedAt: "2026-01-01T00:00:00.000Z", nodes: [] };
    const item = (i, text) => ({ id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`, text, children: [] });
    const size = () => Buffer.byteLength(JSON.stringify(doc));
    doc.nodes.push(item(0, ""));
    // Every filler item has the same size, with its comma.
    const one = Buffer.byteLength(JSON.stringify(item(1, "x".repeat(150)))) + 1;
    const count = Math.floor((limit - under - size()) / one) - 2;
    for (let i = 1; i <= count; i++) doc.nodes.push(item(i, "x".repeat(150)));
    const last = item(count + 1, "");
    doc.nodes.push(last);
    last.text = "y".repeat(limit - under - size());
    require("fs").writeFileSync(path, JSON.stringify(doc));
    if (size() !== limit - under) throw new Error(`made ${size()} bytes`);
  ' "$1" "$(outline_limit_bytes)" "$2"
}

# Starts KELO in a home; sets $pid and $id (the window).
start_kelo() { # home
  start_in "$1" "$1/kelo.log" "$kelo"
  pid=$started
  id=$(kelo_wait_window 60) || { failed "the window appears" "$(tail -5 "$1/kelo.log")"; return 1; }
}
# Types into the first item once the page shows it, then leaves the editor;
# waits until the item holds the whole text (the page has every key).
type_into_first_item() { # text
  shows "tree item" "" 120 || { failed "the outline is shown" "$(cat "$work/last-seen")"; return 1; }
  xdotool windowactivate --sync "$id" 2>/dev/null || true
  xdotool mousemove --window "$id" 120 56 click 1
  xdotool key F2
  xdotool type --delay 20 "$1"
  xdotool key Escape
  shows "tree item" "$1" 60 || { failed "the typed text reaches the page" "$(cat "$work/last-seen")"; return 1; }
}
# SIGTERM to a KELO whose saves are refused: it ends after the grace time,
# with the edits in a recovery file in `folder` and a failing exit code.
sigterm_keeps() { # name home folder text
  local name=$1 home=$2 folder=$3 text=$4
  kill -TERM "$pid" 2>/dev/null || true
  ended "$pid" 60 || true
  [ "$code" != 0 ] && [ "$code" != none ] && pass "$name: the exit code says edits were not saved ($code)" \
    || failed "$name: the exit code says edits were not saved" "got $code; $(tail -3 "$home/kelo.log")"
  check "$name: one recovery file holds the typed text" has_copy_with "$folder" "$text"
  expect_eq "$name: exactly one recovery file" "$(copies_in "$folder" | wc -l)" 1
  check "$name: the log names it" grep -qF "the unsaved outline was written to \"$(copies_in "$folder")\"" "$home/kelo.log"
}
# The next start names the recovery file in the notice line.
next_start_names() { # name home folder
  local name=$1 home=$2 copy
  copy=$(copies_in "$3")
  [ -n "$copy" ] || { failed "$name: the next start names the recovery file" "there is none"; return 0; }
  start_kelo "$home" || return 0
  notice_shows "$copy" 120 && pass "$name: the next start names the recovery file in the notice line" \
    || failed "$name: the next start names the recovery file in the notice line" "$(cat "$work/last-seen")"
  wmctrl -i -c "$id"
  ended "$pid" 30 || true
}

echo "An outline just under the size limit, typed past it"
home=$(new_home over-limit)
outline="$(data_folder "$home")/outline.json"
write_outline_under_limit "$outline" 60
before=$(sha256sum < "$outline")
typed="typedpastthelimit$(printf 'z%.0s' $(seq 1 83))"
if start_kelo "$home"; then
  notice_shows "上限" 120 && pass "near the limit the notice line says so" \
    || failed "near the limit the notice line says so" "$(cat "$work/last-seen")"
  if type_into_first_item "$typed"; then
    notice_shows "保存できません" 60 && pass "the save is refused and said so" \
      || failed "the save is refused and said so" "$(cat "$work/last-seen")"
    sigterm_keeps "over the limit" "$home" "$(data_folder "$home")" "\"text\":\"$typed\""
    expect_eq "outline.json is as it was" "$(sha256sum < "$outline")" "$before"
    next_start_names "over the limit" "$home" "$(data_folder "$home")"
  fi
fi

echo "A data folder that is a link leading nowhere: the copy goes to the state folder"
home=$(new_home dangling-folder)
ln -s "$home/unmounted/drive" "$(data_folder "$home")"
typed="typedintonowhere"
if start_kelo "$home"; then
  notice_shows "is a symbolic link that leads nowhere" 120 && pass "the refusal names the link" \
    || failed "the refusal names the link" "$(cat "$work/last-seen")"
  if type_into_first_item "$typed"; then
    sigterm_keeps "dangling folder" "$home" "$(state_folder "$home")" "$typed"
    check "dangling folder: nothing was made where the link leads" test ! -e "$home/unmounted"
    # The drive is back: the page saves again, so no save failure hides the notice.
    mkdir -p "$home/unmounted/drive"
    next_start_names "dangling folder" "$home" "$(state_folder "$home")"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures unsaved-at-exit check(s) failed"
  exit 1
fi
echo "All unsaved-at-exit checks passed."
