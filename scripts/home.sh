#!/usr/bin/env bash
# The one home of a user in the tests (sourced, bash; or run, for programs
# that are not shells): HOME is the folder, and the XDG folders are config,
# data, state, cache and run (private) in it.
#
#   kelo_home DIR        makes the folders and sets KELO_HOME_ENV
#   kelo_home_env DIR    sets the array KELO_HOME_ENV to the variables
#                        (NAME=value), for `env "${KELO_HOME_ENV[@]}" …`; makes
#                        nothing, so a test can leave a folder broken
#   scripts/home.sh DIR  makes them and prints the variables, one a line
kelo_home_env() {
  local dir=$1
  KELO_HOME_ENV=(HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_STATE_HOME="$dir/state"
    XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/run")
}
kelo_home() {
  mkdir -p "$1"/{config,data,state,cache,run}
  chmod 700 "$1/run"
  kelo_home_env "$1"
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# = 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
  kelo_home "$1"
  printf '%s\n' "${KELO_HOME_ENV[@]}"
fi
