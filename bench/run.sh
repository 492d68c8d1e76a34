#!/bin/sh
# Builds the benchmarks in Release mode and runs the throughput one (the
# slowest DEEP inputs: build-bench/bench/slow_inputs).
#   bench/run.sh [corpus dir] [benchmark flags...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=${1:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}
[ $# -gt 0 ] && shift

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_BENCH=ON -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target vrax_bench slow_inputs vrax
exec "$build/bench/vrax_bench" "$@" "$corpus"
