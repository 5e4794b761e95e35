#!/usr/bin/env bash
# The game side of a frame, recompiled against native, on the heavy-frame
# titles: tests/titles/bench/frame (2,000 draws, 100,000 pipe vertices in the
# SDK's inline writers, 5,000 setters, display lists and texture loads a
# frame) and tests/titles/bench/scene (game-shaped code: skinned vertices
# through non-inlined helpers and a pipe pointer in a global and in a
# struct, objects updated through function pointers, indexed draws, display
# lists, particles), and the two pipe micro titles (bench_pipe_store: stores
# through a pipe pointer loaded from memory; bench_pipe_call: a leaf vertex
# helper a call). Each runs by qvrun and built natively for the host on the
# same frame road, interleaved, BENCH_RUNS (5) runs each; prints the medians
# of the game thread's CPU time a frame and their ratio (and the fastest run
# of each build and theirs), the command processor's and the render
# worker's, checks that both builds send the same FIFO bytes but for host
# pointers (tools/fifo_compare.py), then the bridge's per-vertex and
# per-setter costs and the first-time costs of the picture titles (the start
# up to the first frame, the first frames). With a second build folder, its
# qvrun runs the same titles too (before and after a change). BENCH_CPU pins
# each run, all its threads, to that one CPU: the runs of one build then
# differ by a few percent, where spread over all CPUs they differ by up to
# half (for weighing a change; the default runs as the program does). Not a
# test: it prints figures, and fails only when the FIFO bytes differ.
#   tools/bench_frame.sh [build folder] [baseline build folder]   (default build/none)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/none}"
base="${2:-}"
frames="${BENCH_FRAMES:-40}"
runs="${BENCH_RUNS:-5}"
read -r -a titles <<<"${BENCH_FRAME_TITLES:-bench_frame bench_scene bench_pipe_store bench_pipe_call}"
targets=(qvrun)
for t in "${titles[@]}"; do targets+=("title_$t" "${t}_native"); done
cmake --build "$build" --target "${targets[@]}" >/dev/null
[[ -z "$base" ]] || cmake --build "$base" --target qvrun >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/bench_frame.XXXXXX")"
trap 'rm -rf "$work"' EXIT
pin=()
[[ -z "${BENCH_CPU:-}" ]] || pin=(taskset -c "$BENCH_CPU")

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores${BENCH_CPU:+, each run on CPU $BENCH_CPU}; $frames frames a run, medians (and fastest) of $runs interleaved runs"
# The baseline's qvrun runs this build's title, so that both translate the same DOL.
title() { local d="$build/tests/titles/$1"; echo --dol "$d/main.dol" --symbols "$d/symbols.txt" --splits "$d/splits.txt"; }
# steady <log> <prefix>: the game thread, command processor and render worker
# CPU ms a frame of the steady frames.
steady() { sed -n "s/^$2: frames .*game thread \([0-9.]*\), command processor \([0-9.]*\), render worker \([0-9.]*\)$/\1 \2 \3/p" "$1"; }
# median of the numbers in column $2 of file $1.
median() { sort -g -k"$2","$2" "$1" | awk -v k="$2" '{ v[NR] = $k } END { if (NR) printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# smallest of the numbers in column 1 of file $1: the fastest run, beside the
# median, shows how widely the runs of one build spread.
smallest() { sort -g -k1,1 "$1" | awk 'NR == 1 { printf "%.3f", $1 }'; }
status=0
for t in "${titles[@]}"; do
  builds=(native recompiled)
  [[ -z "$base" ]] || builds+=(baseline)
  for b in "${builds[@]}"; do : >"$work/$t.$b"; done
  for _ in $(seq "$runs"); do
    "${pin[@]}" "$build/tests/titles/${t}_native" --frames "$frames" >/dev/null 2>"$work/native.err" || true
    steady "$work/native.err" native >>"$work/$t.native"
    # shellcheck disable=SC2046
    "${pin[@]}" "$build/tools/qvrun/qvrun" $(title "$t") --frames "$frames" --stats >/dev/null 2>"$work/rec.err" || true
    steady "$work/rec.err" qvrun >>"$work/$t.recompiled"
    if [[ -n "$base" ]]; then
      # shellcheck disable=SC2046
      "${pin[@]}" "$base/tools/qvrun/qvrun" $(title "$t") --build-dir "$work/base-$t" --frames "$frames" --stats \
        >/dev/null 2>"$work/base.err" || true
      steady "$work/base.err" qvrun >>"$work/$t.baseline"
    fi
  done
  printf '%-28s %14s %18s %15s %10s %9s %10s\n' "$t" "game thread ms" "command processor" "render worker" "/native" \
    "fastest" "/native"
  n=$(median "$work/$t.native" 1)
  nf=$(smallest "$work/$t.native")
  for b in "${builds[@]}"; do
    [[ -s "$work/$t.$b" ]] || { echo "$t $b: no figures" >&2; continue; }
    awk -v b="$b" -v g="$(median "$work/$t.$b" 1)" -v c="$(median "$work/$t.$b" 2)" -v r="$(median "$work/$t.$b" 3)" \
      -v n="${n:-0}" -v f="$(smallest "$work/$t.$b")" -v nf="${nf:-0}" 'BEGIN {
        printf "  %-26s %14.3f %18.3f %15.3f %9.2fx %9.3f %9.2fx\n", b, g, c, r, (n > 0 ? g / n : 0), f,
          (nf > 0 ? f / nf : 0) }'
  done
  # The same FIFO bytes from both builds, two frames of each.
  PRISM_FIFO_DUMP="$work/native.fifo" "$build/tests/titles/${t}_native" --frames 2 >/dev/null 2>&1 || true
  # shellcheck disable=SC2046
  PRISM_FIFO_DUMP="$work/rec.fifo" "$build/tools/qvrun/qvrun" $(title "$t") --frames 2 >/dev/null 2>&1 || true
  if ! python3 "$root/tools/fifo_compare.py" "$work/native.fifo" "$work/rec.fifo" | sed "s/^/  FIFO: /"; then
    echo "$t: the recompiled run's FIFO bytes differ from the native build's" >&2
    status=1
  fi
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
exit $status
