# shellcheck shell=bash
# The one wait of the shell tests and launchers (sourced, bash): polls a
# condition until it holds, for a bounded time, and says what it awaited when
# it gives up.
#
#   wait_for [--while PID] SECONDS COMMAND [ARG...]
#
# Runs COMMAND in this shell (so `wait_for 10 eval 'ID=$(…)'` keeps the
# assignment) ten times a second, at most SECONDS * 10 times; its error output
# is dropped, as a condition that does not hold yet may complain. Returns 0
# once it succeeds, 1 when the tries run out, and 2 as soon as process PID
# has ended (--while: a process the condition depends on). On 1 and 2 it
# writes "wait_for: … waiting for: COMMAND" to standard error.
wait_for() {
  local while_pid=
  if [ "$1" = --while ]; then
    while_pid=$2
    shift 2
  fi
  local seconds=$1 tries
  shift
  for ((tries = seconds * 10; tries > 0; tries--)); do
    "$@" 2> /dev/null && return 0
    if [ -n "$while_pid" ] && ! kelo_running "$while_pid"; then
      echo "wait_for: process $while_pid ended while waiting for: $*" >&2
      return 2
    fi
    sleep 0.1
  done
  echo "wait_for: gave up after $seconds s waiting for: $*" >&2
  return 1
}
# Whether a process runs (an exited child waiting to be reaped does not).
kelo_running() { [ -e "/proc/$1" ] && ! grep -qs '^State:[[:space:]]*Z' "/proc/$1/status"; }
