#!/usr/bin/env bash
# dorumi-call against the stand-in powercfg beside it, with the state in a temporary folder.
set -euo pipefail
bin=$(cd "$1" && pwd)
state_home=$(mktemp -d)
trap 'rm -rf "$state_home"' EXIT
export XDG_STATE_HOME=$state_home
# Run from elsewhere: the lookup must find the stand-in beside the driver, not here.
cd /

expect() {
  local want=$1; shift
  local got
  got=$("$bin/dorumi-call" "$@")
  if [[ $got != "$want" ]]; then
    printf 'dorumi-call %s\n  expected: %s\n  got:      %s\n' "$*" "$want" "$got" >&2
    exit 1
  fi
}

expect 'resolve "10"' get_current_timeout
expect 'resolve "1분 후 모니터가 꺼지도록 설정했습니다"' set_monitor_timeout '{"minutes":1}'
expect 'resolve "1"' get_current_timeout
expect 'reject "Command get_current_timeout  not found"' 'get_current_timeout '
expect 'reject "Command plugin:window|close not allowed by ACL"' 'plugin:window|close'
expect 'reject "Command plugin not found"' plugin
expect 'reject "invalid args `minutes` for command `set_monitor_timeout`: command set_monitor_timeout expected a value for key minutes but the IPC call used a bytes payload"' \
  set_monitor_timeout --bytes '{"minutes":1}'

report=$("$bin/powercfg" /query SCHEME_CURRENT SUB_VIDEO VIDEOIDLE)
for source in AC DC; do
  if ! grep -q "Current $source Power Setting Index: 0x0000003c" <<<"$report"; then
    printf 'the stand-in does not hold 60 s for %s:\n%s\n' "$source" "$report" >&2
    exit 1
  fi
done

status=0
"$bin/dorumi-call" >/dev/null 2>&1 || status=$?
[[ $status == 2 ]] || { echo "bad usage exited $status, not 2" >&2; exit 1; }
echo "dorumi-call end to end: ok"
