#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: the default build, then under
# AddressSanitizer+UBSan and under ThreadSanitizer, then a few seconds of each libFuzzer
# target (clang). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
presets=("${@:-default asan tsan fuzz}")
read -r -a presets <<<"${presets[*]}"
# A clone in another folder still finds its earlier compiles in ccache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" -j"$(nproc)"
done
echo "=== all test runs passed: ${presets[*]}"
