#!/usr/bin/env bash
# First-frame time of the picture titles with cold and warm pipeline caches
# on the headless frame road (Mesa's CPU driver on a machine without a GPU):
# each title runs through qvrun in a fresh cache folder (cold: every pipeline
# built on demand, every shader compiled), then again in the same folder
# (warm: the configurations known at start, the driver's blobs loaded). The
# time counts from the frame road's start (device, caches) to the first
# frame's picture; the module build is not counted. Not a test: it prints
# figures, the median of the repeats.
#   tools/bench_pipecache.sh [build folder] [repeats]   (default build/none, 3)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/none}"
repeats="${2:-3}"
cmake --build "$build" --target qvrun >/dev/null
qvrun="$build/tools/qvrun/qvrun"
titles="$build/tests/titles"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }
# One run: "<first frame s> <of them in the frames> <built on demand> <compiled> <ms draws waited>".
run() {
  local d="$1" cache="$2"
  QV_CACHE_DIR="$cache" "$qvrun" --dol "$d/main.dol" --symbols "$d/symbols.txt" --splits "$d/splits.txt" \
    --frames 3 --stats 2>&1 >/dev/null | awk '
      /^qvrun: first frame after/ { t = $5; l = substr($7, 2) }
      /^qvrun: pipelines:/ { for (i = 1; i <= NF; ++i) if ($i == "demand") d = $(i - 3) }
      /^qvrun: shader cache:/ { c = $8 }
      /^qvrun: draws waited/ { w = $10 }
      END { print t, l, d, c, w }'
}

printf '%-12s %21s %21s %10s %10s %16s\n' title "cold s (in frames)" "warm s (in frames)" "on demand" "compiled" \
  "draws waited ms"
for t in gx_triangle gx_indexed gx_textures gx_dlist gx_blend gx_depth gx_tev gx_fog; do
  d="$titles/$t"
  if [[ ! -f "$d/main.dol" ]]; then
    echo "$t: not built (build the tests first: cmake --build $build)" >&2
    continue
  fi
  for f in cold cold_loop cold_wait warm warm_loop warm_wait; do : >"$work/$f"; done
  cold_demand="" cold_compiled="" warm_demand="" warm_compiled=""
  for ((r = 0; r < repeats; ++r)); do
    cache="$work/$t.$r"
    read -r s l dem com wt < <(run "$d" "$cache")
    echo "$s" >>"$work/cold"; echo "$l" >>"$work/cold_loop"; echo "$wt" >>"$work/cold_wait"
    cold_demand="$dem"; cold_compiled="$com"
    read -r s l dem com wt < <(run "$d" "$cache")
    echo "$s" >>"$work/warm"; echo "$l" >>"$work/warm_loop"; echo "$wt" >>"$work/warm_wait"
    warm_demand="$dem"; warm_compiled="$com"
  done
  awk -v t="$t" -v c="$(median <"$work/cold")" -v cl="$(median <"$work/cold_loop")" -v w="$(median <"$work/warm")" \
    -v wl="$(median <"$work/warm_loop")" -v cd="$cold_demand" -v wd="$warm_demand" -v cc="$cold_compiled" \
    -v wc="$warm_compiled" -v cw="$(median <"$work/cold_wait")" -v ww="$(median <"$work/warm_wait")" \
    'BEGIN { printf "%-12s %10.3f (%7.3f) %10.3f (%7.3f) %4s -> %-3s %4s -> %-3s %7.1f -> %-6.1f\n",
                    t, c, cl, w, wl, cd, wd, cc, wc, cw, ww }'
done
