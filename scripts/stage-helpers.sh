# Shared pieces of the stages that run the real program under a virtual
# desktop (sourced after x11-session.sh). A stage calls stage_begin first.

# The program under test ($kelo: 10-host's build unless KELO_BINARY is set),
# a folder for the homes ($work), the started programs ($pids), the failure
# count, and Xvfb + openbox; everything is ended and removed at exit.
stage_begin() { # work-folder-prefix
  kelo=${KELO_BINARY:-$PWD/build/src/app/kelo}
  [[ $kelo == /* ]] || kelo=$PWD/$kelo
  work=$(mktemp -d "/tmp/$1-XXXXXX")
  pids=()
  failures=0
  trap stage_end EXIT
  kelo_x11_start
}
stage_end() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  kelo_x11_stop
  rm -rf "$work" 2>/dev/null || true
}

pass() { echo "  ok   $1"; }
failed() { echo "  FAIL $1${2:+: $2}"; failures=$((failures + 1)); }
check() { # name command...
  local name=$1
  shift
  if "$@"; then pass "$name"; else failed "$name"; fi
}
expect_eq() { # name actual expected
  if [ "$2" == "$3" ]; then pass "$1"; else failed "$1" "got '$2', expected '$3'"; fi
}

# A fresh user: its own home (scripts/home.sh) under the work folder.
new_home() {
  kelo_home "$work/$1"
  echo "$work/$1"
}
# Runs a command as that user would, in the home.
in_home() { # home command...
  local home=$1
  shift
  kelo_home_env "$home"
  (cd "$home" && exec env "${KELO_HOME_ENV[@]}" "$@")
}
# Starts a program in a home in the background; sets $started to its PID (the
# program's own: the subshell execs it).
start_in() { # home log command...
  local home=$1 log=$2
  shift 2
  kelo_home_env "$home"
  (cd "$home" && exec env "${KELO_HOME_ENV[@]}" "$@") > "$log" 2>&1 &
  started=$!
  pids+=("$started")
}
gone() { ! kelo_running "$1"; }
# Waits for a started program to end; sets $code to its exit code.
ended() { # pid seconds
  code=none
  wait_for "$2" gone "$1" || return 1
  code=0
  wait "$1" || code=$?
  return 0
}
# The outline's size limit in bytes, as the program under test states it
# when `--print` refuses a larger outline.json (a sparse file: nothing is
# written).
outline_limit_bytes() {
  local home=$work/outline-limit said
  kelo_home "$home"
  mkdir -p "$home/data/app.talvik.kelo"
  truncate -s 1T "$home/data/app.talvik.kelo/outline.json"
  said=$(in_home "$home" env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$kelo" --print 2>&1 > /dev/null) || true
  rm -rf "$home"
  [[ $said =~ more\ than\ the\ ([0-9]+)\ bytes ]] || { echo "kelo --print did not state its size limit: $said" >&2; return 1; }
  echo "${BASH_REMATCH[1]}"
}
