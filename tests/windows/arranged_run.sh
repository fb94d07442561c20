#!/usr/bin/env bash
# Runs one suite of the command tests from a folder of its own, with powercfg.exe arranged as the
# suite expects, in the Wine prefix named by WINEPREFIX.
#   arranged_run.sh system|none WINE TESTS_EXE POWERCFG_EXE
set -euo pipefail
mode=$1 wine=$2 tests=$3 tool=$4
: "${WINEPREFIX:?the arranged runs need WINEPREFIX}"
system_tool=$WINEPREFIX/drive_c/windows/system32/powercfg.exe

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if [[ $mode == system ]]; then rm -f "$system_tool"; fi
}
trap cleanup EXIT
cp "$tests" "$work/commands_tests.exe"

case $mode in
  system)
    cp "$tool" "$system_tool"
    filter='ToolInTheSystemFolder.*'
    ;;
  none)
    # A tool in the working directory, which the lookup must pass over.
    mkdir "$work/here"
    cp "$tool" "$work/here/powercfg.exe"
    cd "$work/here"
    filter='NoToolAnywhere.*'
    ;;
  *) echo "unknown arrangement: $mode" >&2; exit 2 ;;
esac

set +e
output=$("$wine" "$work/commands_tests.exe" --gtest_filter="$filter" 2>&1)
code=$?
set -e
printf '%s\n' "$output"
# A filter that matched nothing would pass as well.
grep -q '^\[  PASSED  \] [1-9]' <<<"$output" || { echo "no test of $filter ran" >&2; exit 1; }
exit $code
