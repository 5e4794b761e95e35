#!/usr/bin/env bash
# The game side of a frame, recompiled against native: the heavy-frame title
# (tests/titles/bench/frame: 2,000 draws, 100,000 pipe vertices, 5,000
# setters, display lists and texture loads a frame) run by qvrun and built
# natively for the host on the same frame road, alternately, best of
# BENCH_RUNS (3) runs each. Prints the game thread's CPU time a frame for
# both and their ratio, the command processor's and the render worker's, the
# bridge's per-vertex and per-setter costs, and the first-time costs of the
# picture titles (the start up to the first frame, the first frames). With a
# second build folder, its qvrun runs too (before and after a change). Not a
# test: it prints figures.
#   tools/bench_frame.sh [build folder] [baseline build folder]   (default build/none)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/none}"
base="${2:-}"
frames="${BENCH_FRAMES:-40}"
runs="${BENCH_RUNS:-3}"
cmake --build "$build" --target qvrun bench_frame_native title_bench_frame >/dev/null
[[ -z "$base" ]] || cmake --build "$base" --target qvrun title_bench_frame >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/bench_frame.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $frames frames a run, best of $runs"
title() { local d="$1/tests/titles/bench_frame"; echo --dol "$d/main.dol" --symbols "$d/symbols.txt" --splits "$d/splits.txt"; }
# steady <log> <prefix>: the game thread, command processor and render worker
# CPU ms a frame of the steady frames.
steady() { sed -n "s/^$2: frames .*game thread \([0-9.]*\), command processor \([0-9.]*\), render worker \([0-9.]*\)$/\1 \2 \3/p" "$1"; }
best=()
declare -A bestGame bestCp bestRw
keep() {  # name "game cp rw"
  read -r g c r <<<"$2"
  [[ -n "$g" ]] || { echo "$1: no figures" >&2; return; }
  if [[ -z "${bestGame[$1]:-}" ]] || awk -v a="$g" -v b="${bestGame[$1]}" 'BEGIN { exit !(a < b) }'; then
    bestGame[$1]=$g; bestCp[$1]=$c; bestRw[$1]=$r
  fi
}
for i in $(seq "$runs"); do
  "$build/tests/titles/bench_frame_native" --frames "$frames" >/dev/null 2>"$work/native.err" || true
  keep native "$(steady "$work/native.err" native)"
  # shellcheck disable=SC2046
  "$build/tools/qvrun/qvrun" $(title "$build") --frames "$frames" --stats >/dev/null 2>"$work/rec.err" || true
  keep recompiled "$(steady "$work/rec.err" qvrun)"
  if [[ -n "$base" ]]; then
    # shellcheck disable=SC2046
    "$base/tools/qvrun/qvrun" $(title "$base") --frames "$frames" --stats >/dev/null 2>"$work/base.err" || true
    keep baseline "$(steady "$work/base.err" qvrun)"
  fi
done
printf '%-12s %14s %18s %15s %10s\n' build "game thread ms" "command processor" "render worker" "/native"
for b in native recompiled baseline; do
  [[ -n "${bestGame[$b]:-}" ]] || continue
  awk -v b="$b" -v g="${bestGame[$b]}" -v c="${bestCp[$b]}" -v r="${bestRw[$b]}" -v n="${bestGame[native]:-0}" \
    'BEGIN { printf "%-12s %14.3f %18.3f %15.3f %9.2fx\n", b, g, c, r, (n > 0 ? g / n : 0) }'
done
echo "CPU ms a frame, steady frames (the second half of each run); the ratio is the game thread's."

# The bridge's own costs: a setter call and a pipe vertex (ns), of the
# baseline build too when given.
bridge() {  # build folder, name
  cmake --build "$1" --target recomp_gx_bridge_bench >/dev/null 2>&1 || return 0
  "$1/tests/recomp/game/gx/recomp_gx_bridge_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk -v name="$2" '
    /_mean/ { for (i = 1; i <= NF; ++i) if ($i ~ /^items_per_second=/) {
        v = substr($i, 18); m = 1
        if (v ~ /k\/s$/) m = 1e3; else if (v ~ /M\/s$/) m = 1e6; else if (v ~ /G\/s$/) m = 1e9
        printf "bridge (%s): %s %.1f ns a call or vertex\n", name, $1, 1e9 / (v * m) } }'
}
bridge "$build" recompiled
[[ -z "$base" ]] || bridge "$base" baseline

# First-time costs of the picture titles, with no cache: the start (the
# module loaded) up to the first frame's end, the first frames' CPU times
# (pipelines built as their draws first need them) and the draws' waits for
# their pipelines.
for d in "$build"/tests/titles/gx_*; do
  t=$(basename "$d")
  [[ -f "$d/main.dol" && "$t" != gx_dlist_hostile ]] || continue
  # A cache folder of its own: the pipelines and shaders built cold.
  QV_CACHE_DIR="$work/cache-$t" PRISM_CREATE_LOG=1 "$build/tools/qvrun/qvrun" --dol "$d/main.dol" \
    --symbols "$d/symbols.txt" --splits "$d/splits.txt" --frames 2 --stats >/dev/null 2>"$work/$t.err" || true
  grep -E '^qvrun: (frame [12] ends|draws waited)' "$work/$t.err" | sed "s/^qvrun:/$t:/" || echo "$t: no figures"
  awk -v t="$t" '/create: .* took [0-9.]+ ms/ { for (i = 1; i < NF; ++i) if ($i == "took") { s += $(i + 1); n++ } }
    END { printf "%s: %d device objects took 0.5 ms or more to create, %.1f ms in all\n", t, n, s }' "$work/$t.err"
done
