#!/bin/sh
# Builds the benchmark in Release mode and runs it.
#   bench/run.sh [corpus dir] [benchmark flags...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=${1:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}
[ $# -gt 0 ] && shift

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_BENCH=ON -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target vrax_bench vrax
exec "$build/bench/vrax_bench" "$@" "$corpus"
