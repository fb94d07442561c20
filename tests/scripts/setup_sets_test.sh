#!/usr/bin/env bash
# Runs scripts/setup for each set in a copy of the tree, on a PATH of stand-ins that report every
# package missing and record what apt-get and npm are asked; checks what each set asks for.
set -euo pipefail
source_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/tests/page" "$work/bin"
cp "$source_dir/scripts/setup" "$work/tree/scripts/"
cp "$source_dir/tests/page/package-lock.json" "$work/tree/tests/page/"

# Only these tools and the stand-ins are on the PATH: no node, so the choice of node packages does
# not depend on this machine.
for tool in bash dirname grep id; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >>"$RECORD"\n' >"$work/bin/apt-get"
printf '#!/bin/sh\necho "npm $*" >>"$RECORD"\n' >"$work/bin/npm"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

running=(libwebkit2gtk-4.1-dev xvfb xdotool imagemagick fonts-noto-cjk)
testing=(wine wine64 g++-mingw-w64-x86-64 chromium clang libgtest-dev python3-pefile nodejs npm)

failures=0
fail() { echo "FAIL: setup $label: $*"; failures=$((failures + 1)); }

# argument | exit status | what must be asked for | what must not | whether npm ci runs
cases=(
  "run|0|running|testing|no"
  "test|0|running testing||yes"
  "|0|running testing||yes"
  "all|2||running testing|no"
)
for case in "${cases[@]}"; do
  IFS='|' read -r arg want_status wanted unwanted want_npm <<<"$case"
  label=${arg:-"(no argument)"}
  export RECORD=$work/record-$label
  : >"$RECORD"
  status=0
  PATH=$work/bin bash "$work/tree/scripts/setup" $arg >"$work/out" 2>&1 || status=$?
  [[ $status == "$want_status" ]] || fail "ended with $status, not $want_status: $(cat "$work/out")"
  if [[ $want_status != 0 ]] && ! grep -q "unknown set '$arg'" "$work/out"; then
    fail "gave no clear text: $(cat "$work/out")"
  fi

  asked=" $(grep '^apt-get install' "$RECORD" | cut -d' ' -f2- || true) "
  for group in $wanted; do
    declare -n list=$group
    for p in "${list[@]}"; do [[ $asked == *" $p "* ]] || fail "did not ask for $p"; done
  done
  for group in $unwanted; do
    declare -n list=$group
    for p in "${list[@]}"; do [[ $asked != *" $p "* ]] || fail "asked for $p"; done
  done
  if grep -q '^npm ci' "$RECORD"; then npm=yes; else npm=no; fi
  [[ $npm == "$want_npm" ]] || fail "npm ci run: $npm, expected: $want_npm"
done

((failures == 0)) && echo "every set asks for what it should"
exit $((failures != 0))
