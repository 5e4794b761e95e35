#!/bin/sh
# stress_repeat.sh COPIES REPEATS TEST_BINARY [gtest options...]
# Runs COPIES instances of a GoogleTest program side by side, each repeating
# its selected cases REPEATS times, so they load the machine for each other.
# A copy that has not finished within 10 minutes counts as hung.
set -u
copies=$1
repeats=$2
shift 2
pids=""
i=0
while [ "$i" -lt "$copies" ]; do
  timeout 600 "$@" --gtest_repeat="$repeats" --gtest_brief=1 >"${TMPDIR:-/tmp}/stress_repeat.$$.$i.log" 2>&1 &
  pids="$pids $!"
  i=$((i + 1))
done
status=0
i=0
for p in $pids; do
  if ! wait "$p"; then
    echo "copy $i failed or hung; its output:"
    tail -n 40 "${TMPDIR:-/tmp}/stress_repeat.$$.$i.log"
    status=1
  fi
  rm -f "${TMPDIR:-/tmp}/stress_repeat.$$.$i.log"
  i=$((i + 1))
done
[ "$status" -eq 0 ] && echo "$copies copies x $repeats repeats passed"
exit "$status"
