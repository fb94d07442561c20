#!/usr/bin/env bash
# dorumi.exe has no web-view host in this build: it must end with exit code 101 and the run-failed
# text on standard error.
#   run_program_check.sh WINE DORUMI_EXE
set -uo pipefail
wine=$1 program=$2
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

"$wine" "$program" 2>"$errors" </dev/null
code=$?
echo "exit code: $code"
echo "standard error:"
cat "$errors"

failed=0
if [[ $code != 101 ]]; then echo "FAIL: exit code $code, not 101"; failed=1; fi
if ! grep -q '^도르미 앱 실행 실패: the Windows web-view host is not part of this build' "$errors"; then
  echo "FAIL: no run-failed line with the shell's error"; failed=1
fi
exit $failed
