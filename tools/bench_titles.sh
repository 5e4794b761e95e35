#!/usr/bin/env bash
# Benchmarks the recompiled path on CPU-heavy titles, three ways in one run:
# recompiled on our runtime (qvrun), under qemu-ppc, and the same C source
# built natively for x86-64 (and once more without vector code, as the guest
# build runs it). Also measures the recompiler's speed (MB of DOL a
# second) and the compile time of the generated sources on a large generated
# title. Each figure is the median of BENCH_RUNS (5) interleaved runs, so
# that a machine busy with other work slows all builds alike. With a second
# build folder its qvrun runs the same titles too (before and after a change).
# Not a test: it prints figures and fails only when the recompiled output
# differs from qemu-ppc's.
#   tools/bench_titles.sh [build folder] [baseline build folder]   (default build/bench)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
base="${2:-}"
titles="$root/tests/titles"
work="$(mktemp -d "${TMPDIR:-/tmp}/bench_titles.XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target qvrun >/dev/null
qvrun="$build/tools/qvrun/qvrun"
# The native builds take the x86-64 level the game module is built for here
# (support/module_flags.cpp; the configure step reads it).
level=$(sed -n 's/^TANDRY_HOST_X86_LEVEL:STRING=//p' "$build/CMakeCache.txt")
arch=()
[[ "${level:-0}" -lt 2 ]] || arch=(-march=x86-64-v"$level")
[[ -z "$base" ]] || cmake --build "$base" --target qvrun >/dev/null

# The same flags as tests/titles/CMakeLists.txt, with the compiler's built-in
# memcpy and memset back on (-ffreestanding turns them off): the native build
# has them, so a fixed-size copy is one load on both sides, not a call to the
# titles' byte loop on one.
ppc_flags=(-mcpu=750 -O2 -msdata=none -fno-pic -ffreestanding -fbuiltin -nostdlib -static
  -fno-jump-tables -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-tree-loop-distribute-patterns -Wa,-mregnames -Wl,--build-id=none -Wl,-Ttext=0x80003100)
common="$titles/common"
runtime=("$common/crt.S" "$common/hle_os.S" "$common/hle_vi.S" "$common/os_arena.c"
  "$common/report.c" "$common/libc.c")

now() { date +%s.%N; }
# wall command...: its wall time in seconds.
wall() {
  local t0 t1
  t0=$(now); "$@" >/dev/null; t1=$(now)
  awk -v a="$t1" -v b="$t0" 'BEGIN { printf "%.4f", a - b }'
}
# median of the numbers on the lines of stdin.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

build_title() {  # name out_dir extra_flags... -- sources...
  local name="$1" out="$2"; shift 2
  mkdir -p "$out"
  powerpc-linux-gnu-gcc "${ppc_flags[@]}" -w -I"$common" "$@" "${runtime[@]}" -lgcc -o "$out/title.elf"
  python3 "$root/tools/elf2dol.py" "$out/title.elf" "$out"
}

qvrun_args() { echo --dol "$1/main.dol" --symbols "$1/symbols.txt" --splits "$1/splits.txt"; }

# The CPU-heavy titles: the benchmark programs and the checksum and sorting
# code taken from Debian sources. Sets srcs and extra for title $1. The two
# checking titles run 300 rounds here and bzip2_sort 15 (one each in the test
# suite) so that their work, not the boot, is measured.
title_inputs() {
  extra=()
  case "$1" in
    crc)
      extra=(-DZ_SOLO -DNO_GZIP -I"$titles/zlib_check")
      srcs=("$titles/bench/crc/main.c" "$titles/zlib_check/crc32.c" "$titles/zlib_check/adler32.c") ;;
    int | fp) srcs=("$titles/bench/$1/main.c") ;;
    skin) extra=(-I"$titles/common" -DROUNDS=1000); srcs=("$titles/bench/skin/main.c" "$titles/anim/anim.c") ;;
    zlib_check)
      extra=(-DZ_SOLO -DNO_GZIP -I"$titles/zlib_check" -DREPEAT=300)
      srcs=("$titles/zlib_check/main.c" "$titles/zlib_check/adler32.c" "$titles/zlib_check/crc32.c") ;;
    bzip2_sort)
      extra=(-DBZ_NO_STDIO -I"$titles/bzip2_sort" -DREPEAT=15)
      srcs=("$titles/bzip2_sort/main.c" "$titles/bzip2_sort/blocksort.c" "$titles/bzip2_sort/crctable.c") ;;
    xxhash) extra=(-I"$titles/xxhash" -DREPEAT=300); srcs=("$titles/xxhash/main.c") ;;
  esac
}
runs="${BENCH_RUNS:-5}"

# Two native builds of the same C, at the x86-64 level the module is built for: as it is, and without vector
# code. The guest build has none (gcc uses no vector unit of the 750): it runs
# xxhash's scalar C where plain x86-64 picks its SSE2 path, and scalar loops
# where gcc -O2 vectorises (the fp title's matmul does four output columns at
# once), so the scalar build forces xxhash's scalar path and turns the
# vectoriser off. "-" where both are one program.
printf '%-10s %9s %10s %9s %9s | %11s %9s %9s\n' title qemu-ppc recompiled native scalar "qemu/recomp" "/native" "/scalar"
status=0
# The recompiled time: the run stage only (boot and main), as qvrun reports it.
run_stage() {  # qvrun title_dir out_file
  # shellcheck disable=SC2046
  "$1" $(qvrun_args "$2") --stats >"$3" 2>"$3.err"
  sed -n 's/.*run \([0-9.]*\) s$/\1/p' "$3.err" | tail -1
}
for t in ${BENCH_TITLES:-crc int fp skin zlib_check bzip2_sort xxhash}; do
  out="$work/$t"
  title_inputs "$t"
  build_title "$t" "$out" "${extra[@]}" "${srcs[@]}"
  gcc -O2 "${arch[@]}" -w -I"$titles/bench/native" "${extra[@]}" "${srcs[@]}" -o "$out/native"
  gcc -O2 "${arch[@]}" -w -I"$titles/bench/native" -DXXH_VECTOR=XXH_SCALAR -fno-tree-vectorize "${extra[@]}" \
    "${srcs[@]}" -o "$out/scalar"
  qemu-ppc -cpu 750 "$out/title.elf" >"$out/qemu.out"
  "$out/native" >"$out/native.out"
  scalar=1
  cmp -s "$out/native" "$out/scalar" && scalar=0
  : >"$out/t.qemu"; : >"$out/t.native"; : >"$out/t.scalar"; : >"$out/t.rec"; : >"$out/t.base"
  for _ in $(seq "$runs"); do
    wall qemu-ppc -cpu 750 "$out/title.elf" >>"$out/t.qemu"; echo >>"$out/t.qemu"
    wall "$out/native" >>"$out/t.native"; echo >>"$out/t.native"
    [[ $scalar == 0 ]] || { wall "$out/scalar" >>"$out/t.scalar"; echo >>"$out/t.scalar"; }
    run_stage "$qvrun" "$out" "$out/rec.out" >>"$out/t.rec"
    [[ -z "$base" ]] || run_stage "$base/tools/qvrun/qvrun" "$out" "$out/base.out" >>"$out/t.base"
  done
  for r in rec base; do
    [[ -f "$out/$r.out" ]] || continue
    if ! cmp -s "$out/qemu.out" "$out/$r.out"; then
      echo "$t: recompiled output ($r) differs from qemu-ppc" >&2
      diff "$out/qemu.out" "$out/$r.out" | head -5 >&2
      status=1
    fi
  done
  cmp -s "$out/qemu.out" "$out/native.out" || echo "$t: (native output differs; float contraction differs by target)" >&2
  t_qemu=$(median <"$out/t.qemu"); t_native=$(median <"$out/t.native"); t_rec=$(median <"$out/t.rec")
  t_scalar=-
  [[ $scalar == 0 ]] || t_scalar=$(median <"$out/t.scalar")
  row() {  # name recompiled_time
    awk -v t="$1" -v q="$t_qemu" -v r="$2" -v n="$t_native" -v sc="$t_scalar" 'BEGIN {
      s1 = sc == "-" ? "-" : sprintf("%.3fs", sc); s2 = sc == "-" ? "-" : sprintf("%.2fx", r / sc)
      printf "%-10s %8.3fs %9.3fs %8.3fs %9s | %10.1fx %8.2fx %9s\n", t, q, r, n, s1, q / r, r / n, s2 }'
  }
  row "$t" "$t_rec"
  [[ -z "$base" ]] || { t_base=$(median <"$out/t.base"); row "  baseline" "$t_base"; }
  # The skinning title's cost a vertex (its run is 1000 rounds of 1024).
  if [[ "$t" == skin ]]; then
    awk -v r="$t_rec" -v n="$t_native" -v b="${t_base:-}" 'BEGIN {
      printf "skin: %.1f ns a skinned vertex recompiled (boot included), %.1f ns native", r / 1024000 * 1e9, n / 1024000 * 1e9
      if (b != "") printf ", %.1f ns baseline", b / 1024000 * 1e9
      printf "\n" }' >>"$work/notes"
  fi
done
[[ ! -f "$work/notes" ]] || cat "$work/notes"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; medians of $runs interleaved runs"
echo "native: gcc -O2 ${arch[*]:-for x86-64}; scalar: the same C without vector code (-fno-tree-vectorize, and"
echo "XXH_VECTOR=XXH_SCALAR), as the guest build runs it. The ratios are the recompiled time against each."

# Recompiler and module-compile speed on a large generated title.
gen="$work/gen"
mkdir -p "$gen"
python3 - "$gen/gen.c" <<'PY'
import sys
n = 6000
out = ['#include "title.h"']
for i in range(n):
    a, b, c = (i * 7919) % 251 + 3, (i * 104729) % 31 + 1, i % 5
    out.append(f"""__attribute__((noinline)) u32 g{i}(u32 x, u32 y) {{
    u32 s = x ^ {a}u;
    for (u32 k = 0; k < (y & {b % 8 + 1}u); ++k) {{
        s = s * {a * 2 + 1}u + (s >> {b % 13 + 1});
        if (s & {1 << c}u) s ^= y << {c + 1}; else s += {i}u;
    }}
    return s + (y > {a * 1000}u ? y / {b} : y % {b + 1});
}}""")
out.append("typedef u32 (*G)(u32, u32);")
out.append("static G const kG[] = {" + ", ".join(f"g{i}" for i in range(n)) + "};")
out.append("""int main(void) {
    u32 h = 0;
    for (u32 i = 0; i < COUNT(kG); ++i) h = h * 31 + kG[i](i, h);
    report("gen %08x\\n", h);
    return 0;
}""")
open(sys.argv[1], "w").write("\n".join(out) + "\n")
PY
build_title gen "$gen" "$gen/gen.c"
qemu-ppc -cpu 750 "$gen/title.elf" >"$gen/qemu.out"
# shellcheck disable=SC2046
"$qvrun" $(qvrun_args "$gen") --stats >"$gen/rec.out" 2>"$gen/rec.err"
cmp -s "$gen/qemu.out" "$gen/rec.out" || { echo "gen: recompiled output differs from qemu-ppc" >&2; status=1; }
grep '^qvrun: recomp ' "$gen/rec.err" | sed 's/^qvrun: /generated title: /'
# The setup (recompile, compile, link) BENCH_RUNS times, interleaved with the
# baseline's when given; medians.
setups=(rec)
[[ -z "$base" ]] || setups+=(base)
for s in "${setups[@]}"; do : >"$gen/setup.$s"; done
for _ in $(seq "$runs"); do
  for s in "${setups[@]}"; do
    q="$qvrun"
    [[ $s == rec ]] || q="$base/tools/qvrun/qvrun"
    # shellcheck disable=SC2046
    "$q" $(qvrun_args "$gen") --stats >/dev/null 2>"$gen/setup.err"
    awk '/^qvrun: dol / { gsub(",", ""); jobs = $11; sub(/\(/, "", jobs); print $3, $6, $9, jobs, $14 }' \
      "$gen/setup.err" >>"$gen/setup.$s"
  done
done
for s in "${setups[@]}"; do
  name="generated title"
  [[ $s == rec ]] || name="generated title (baseline)"
  sort -g -k3,3 "$gen/setup.$s" | awk -v name="$name" '{ b[NR] = $1; r[NR] = $2; c[NR] = $3; j[NR] = $4; l[NR] = $5 }
    END { if (!NR) exit; m = int((NR + 1) / 2)
      printf "%s: %.2f MB of DOL, recompiled in %.3f s (%.1f MB/s); generated sources compiled in %.2f s with %s jobs, linked in %.2f s (the run of median compile time)\n",
        name, b[m] / 1e6, r[m], b[m] / 1e6 / r[m], c[m], j[m], l[m] }'
done
exit $status
