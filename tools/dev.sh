#!/usr/bin/env bash
# The one entry for set-up, build, run and test.
#   tools/dev.sh run  [program arguments]   install, build, start tandry
#   tools/dev.sh test [--sanitize=asan|tsan] [ctest arguments]
#                                           install, build, run every test
# --sanitize=asan runs every test under ASan and UBSan with leak checks; with
# --sanitize=tsan only the threaded tests are built and run;
# Warnings are errors; TANDRY_WERROR=OFF in the environment lets them pass.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmd="${1:-}"; shift || true

sanitize=none
if [ "${1:-}" != "" ] && [[ "$1" == --sanitize=* ]]; then
  sanitize="${1#--sanitize=}"; shift
fi

bash "$root/tools/install_deps.sh"

build="$root/build/$sanitize"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDRY_SANITIZE="$sanitize" -DTANDRY_WERROR="${TANDRY_WERROR:-ON}" >/dev/null
ctest_filter=()
if [ "$sanitize" = asan ]; then
  # Leaks are checked at every test process's exit; a UB report stops the
  # process and shows its stack.
  export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
if [ "$sanitize" = tsan ]; then
  cmake --build "$build" -j "$jobs" --target tsan_tests
  # Tests of executables not built in this configuration stand as *_NOT_BUILT.
  ctest_filter=(-E '_NOT_BUILT$')
else
  cmake --build "$build" -j "$jobs"
fi

case "$cmd" in
  run)
    exec "$build/tandry" "$@" ;;
  test)
    cd "$build"
    exec ctest -j "$jobs" --output-on-failure --timeout 600 "${ctest_filter[@]}" "$@" ;;
  *)
    echo "usage: tools/dev.sh run|test [...]" >&2; exit 2 ;;
esac
