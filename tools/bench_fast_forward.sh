#!/usr/bin/env bash
# Game frames a second at normal speed and in fast-forward, on the PowerPC
# title of tests/titles/gameplay run by qvrun with its hooks (the title times
# 30 frames of each with its own clock; one retrace a frame, so normal speed
# is the retrace rate). Prints the median of BENCH_RUNS (5) runs. Not a test.
#   tools/bench_fast_forward.sh [build folder]   (default build/none)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/none}" && pwd)"
runs="${BENCH_RUNS:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/bench_ff.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target qvrun title_gameplay >/dev/null
title="$build/tests/titles/gameplay"
printf '[gameplay]\nhealth_scale=2\n' >"$work/settings.ini"
normal=() fast=()
for ((i = 0; i < runs; ++i)); do
  line="$(cd "$work" && QV_FF=1 QV_FF_FROM=40 "$build/tools/qvrun/qvrun" --jobs 4 --dol "$title/main.dol" \
    --symbols "$title/symbols.txt" --splits "$title/splits.txt" --hooks "$root/tests/titles/gameplay/hooks.txt" \
    --settings "$work/settings.ini" 2>/dev/null | grep '^timed: ')"
  normal+=("$(sed -E 's/timed: normal ([0-9]+) us.*/\1/' <<<"$line")")
  fast+=("$(sed -E 's/.*fast ([0-9]+) us/\1/' <<<"$line")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
n="$(median "${normal[@]}")" f="$(median "${fast[@]}")"
awk -v n="$n" -v f="$f" 'BEGIN {
  printf "normal speed:  %7.1f game frames/s (30 frames in %.1f ms)\n", 30e6 / n, n / 1000
  printf "fast-forward:  %7.1f game frames/s (30 frames in %.1f ms), %.1fx\n", 30e6 / f, f / 1000, n / f }'
