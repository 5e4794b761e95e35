#!/usr/bin/env bash
# Frames per second of the picture titles on the headless frame road (the
# graphics device without a window; Mesa's CPU driver on a machine without a
# GPU): each title runs 300 game frames through qvrun, which times the frames
# alone (boot and the module build are not counted). Not a test: it prints
# figures.
#   tools/bench_picture.sh [build folder] [frames]   (default build/none, 300)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/none}"
frames="${2:-300}"
cmake --build "$build" --target qvrun >/dev/null
qvrun="$build/tools/qvrun/qvrun"
titles="$build/tests/titles"
printf '%-14s %8s %10s\n' title frames "frames/s"
for t in gx_triangle gx_indexed gx_textures gx_dlist gx_blend gx_depth gx_tev gx_fog; do
  d="$titles/$t"
  if [[ ! -f "$d/main.dol" ]]; then
    echo "$t: not built (build the tests first: cmake --build $build)" >&2
    continue
  fi
  line=$("$qvrun" --dol "$d/main.dol" --symbols "$d/symbols.txt" --splits "$d/splits.txt" \
    --frames "$frames" --stats 2>&1 >/dev/null | grep -E "^qvrun: [0-9]+ frames in" || true)
  secs=$(awk '{print $5}' <<<"$line")
  if [[ -z "$secs" ]]; then
    echo "$t: no timing (qvrun failed)" >&2
    continue
  fi
  awk -v t="$t" -v n="$frames" -v s="$secs" 'BEGIN { printf "%-14s %8d %10.1f\n", t, n, n / s }'
done
