#!/usr/bin/env bash
# Builds the default preset and runs every benchmark, each figure next to its goal: update
# throughput in text and raw frames against the protocol's floor, parallel updates, memory
# of tessaro-cli and of the window, answer latency, the window's idle cost, and the Google
# Benchmark micro-benchmarks. Not part of the test suite: on a shared machine a time is a
# measurement to record (docs/performance.md), not a verdict to fail a build on.
#
#   scripts/bench.sh [--quick] [--repeats N]
#     --quick      one repeat, a smaller image, shorter runs: a check that all of it works
#     --repeats N  repeats of the update runs (default 3; the figures are medians)
#   BUILD_DIR=dir scripts/bench.sh   measures the build in dir instead of building build/
#
# Exits non-zero when a benchmark could not run; a goal not met is reported, not an error.
set -euo pipefail
cd "$(dirname "$0")/.."

repeats=3 size=65536 idle_seconds=10 exchanges=1000 micro_time=0.5 micro_repeats=5
while (($#)); do
  case "$1" in
    --quick) repeats=1 size=8192 idle_seconds=5 exchanges=300 micro_time=0.1 micro_repeats=3 ;;
    --repeats) repeats="${2:?--repeats needs a number}"; shift ;;
    *) echo "usage: scripts/bench.sh [--quick] [--repeats N]" >&2; exit 2 ;;
  esac
  shift
done

window_built=1
if [ -z "${BUILD_DIR:-}" ]; then
  scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target tessaro_micro_bench tessaro_latency_bench \
        tessaro_system_bench tessaro-cli quenda-sim quenda-hexgen
  cmake --build --preset default --target tessaro || window_built=0
  BUILD_DIR=build
fi
BIN="$BUILD_DIR/bin"
[ -x "$BIN/tessaro" ] || window_built=0

failed=()
run() {
  local name="$1"
  shift
  echo
  if ! "$@"; then failed+=("$name"); fi
}

echo "=== Tessaro benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), build $BUILD_DIR"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"

run "update throughput, parallel updates, tessaro-cli memory" \
    "$BIN/tessaro_system_bench" update --repeats "$repeats" --size "$size" --baud 115200
run "answer latency" "$BIN/tessaro_latency_bench" --exchanges "$exchanges"
if ((window_built)); then
  run "window idle cost and memory" "$BIN/tessaro_system_bench" window --seconds "$idle_seconds"
else
  echo
  echo "The window (tessaro) did not build: its idle cost and memory are not measured."
  failed+=("window idle cost and memory")
fi
echo
echo "Micro-benchmarks (Google Benchmark, median of $micro_repeats repetitions)"
run "micro-benchmarks" "$BIN/tessaro_micro_bench" --benchmark_min_time="$micro_time" \
    --benchmark_repetitions="$micro_repeats" --benchmark_display_aggregates_only=true \
    --benchmark_filter='.*' --benchmark_counters_tabular=false

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((${#failed[@]})); then
  printf 'did not run: %s\n' "${failed[@]}" >&2
  exit 1
fi
