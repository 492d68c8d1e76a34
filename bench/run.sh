#!/bin/sh
# Builds the benchmarks in Release mode and runs the throughput one over the
# corpus disks and the bench disks (either is skipped with a message when
# absent). The slowest DEEP inputs, through the decoders alone, are
# build-bench/bench/slow_inputs; whole-process times are bench/process_times.sh.
#   bench/run.sh [corpus dir [bench dir]] [benchmark flags...]
# VRAX_BENCH_CPU=N pins the run to core N (taskset), which steadies it on a
# shared machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=${VRAX_CORPUS_DIR:-$root/../shared/corpus}
bench=${VRAX_BENCH_DIR:-$root/../shared/bench}
case ${1:-} in -*|'') ;; *) corpus=$1; shift ;; esac
case ${1:-} in -*|'') ;; *) bench=$1; shift ;; esac

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_BENCH=ON -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target vrax_bench slow_inputs vrax
pin=
[ -n "${VRAX_BENCH_CPU:-}" ] && pin="taskset -c $VRAX_BENCH_CPU"
exec $pin "$build/bench/vrax_bench" "$@" "$corpus" "$bench"
