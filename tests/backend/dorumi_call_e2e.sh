#!/usr/bin/env bash
# dorumi-call against the stand-in powercfg beside it, with the state in a temporary folder.
set -euo pipefail
bin=$(cd "$1" && pwd)
state_home=$(mktemp -d)
trap 'rm -rf "$state_home"' EXIT
export XDG_STATE_HOME=$state_home
# Run from elsewhere: the lookup must find the stand-in beside the driver, not here.
cd /

# Some launchers ignore SIGCHLD, and the program inherits that.
ignoring_sigchld() {
  trap '' CHLD
  exec "$@"
}

# `launch=ignoring_sigchld expect ...` runs the driver as such a launcher would.
expect() {
  local want=$1; shift
  local got
  got=$(${launch:-} "$bin/dorumi-call" "$@")
  if [[ $got != "$want" ]]; then
    printf '%sdorumi-call %s\n  expected: %s\n  got:      %s\n' "${launch:+$launch }" "$*" "$want" "$got" >&2
    exit 1
  fi
}

expect_state() {
  local report
  report=$("$bin/powercfg" /query SCHEME_CURRENT SUB_VIDEO VIDEOIDLE)
  for source in AC DC; do
    if ! grep -q "Current $source Power Setting Index: $1" <<<"$report"; then
      printf 'the stand-in does not hold %s for %s:\n%s\n' "$1" "$source" "$report" >&2
      exit 1
    fi
  done
}

expect 'resolve "10"' get_current_timeout
expect 'resolve "1분 후 모니터가 꺼지도록 설정했습니다"' set_monitor_timeout '{"minutes":1}'
expect 'resolve "1"' get_current_timeout
expect 'reject "Command get_current_timeout  not found"' 'get_current_timeout '
expect 'reject "Command plugin:window|close not allowed by ACL"' 'plugin:window|close'
expect 'reject "Command plugin not found"' plugin
expect 'reject "invalid args `minutes` for command `set_monitor_timeout`: command set_monitor_timeout expected a value for key minutes but the IPC call used a bytes payload"' \
  set_monitor_timeout --bytes '{"minutes":1}'

expect_state 0x0000003c

# Both runs of the change must be waited for, and the query's run too.
launch=ignoring_sigchld expect 'resolve "7분 후 모니터가 꺼지도록 설정했습니다"' set_monitor_timeout '{"minutes":7}'
expect_state 0x000001a4
launch=ignoring_sigchld expect 'resolve "7"' get_current_timeout

status=0
"$bin/dorumi-call" >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || { echo "bad usage exited $status, not 2" >&2; exit 1; }
echo "dorumi-call end to end: ok"
