#!/bin/sh
# The whole bench in one run, each part skipped with a message where its
# archives are absent:
# 1. throughput per mode against libdeflate and zlib on the corpus disks and
#    the bench disks (vrax_bench, built in build-bench/), with the targets;
# 2. whole processes against libdeflate-gunzip (bench/process_times.sh);
# 3. the corpus disks against the build of an earlier commit
#    (bench/baseline.sh, $VRAX_BASELINE_REF, default 769bb07).
#   bench/run.sh [corpus dir [bench dir]] [benchmark flags...]
# VRAX_BENCH_PARTS lists the parts to run (default "throughput process
# baseline"). VRAX_BENCH_CPU=N pins every part to core N (taskset), which
# steadies it on a shared machine. The status is 1 if any part missed a
# target. The slowest DEEP inputs, through the decoders alone, are
# build-bench/bench/slow_inputs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=${VRAX_CORPUS_DIR:-$root/../shared/corpus}
bench=${VRAX_BENCH_DIR:-$root/../shared/bench}
case ${1:-} in -*|'') ;; *) corpus=$1; shift ;; esac
case ${1:-} in -*|'') ;; *) bench=$1; shift ;; esac
parts=${VRAX_BENCH_PARTS:-throughput process baseline}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_BENCH=ON -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target vrax_bench slow_inputs vrax vrax_shared vrax_versus
pin=
[ -n "${VRAX_BENCH_CPU:-}" ] && pin="taskset -c $VRAX_BENCH_CPU"

summary=
status=0
# Runs one part and notes how it came out.
part() {
    name=$1
    shift
    case " $parts " in *" $name "*) ;; *) return 0 ;; esac
    echo
    echo "== $name"
    if "$@"; then
        summary="$summary$name: met
"
    else
        summary="$summary$name: MISSED
"
        status=1
    fi
}

part throughput $pin "$build/bench/vrax_bench" "$@" "$corpus" "$bench"
part process "$root/bench/process_times.sh" "$corpus" "$bench"
part baseline "$root/bench/baseline.sh" "${VRAX_BASELINE_REF:-769bb07}" "$corpus"

echo
printf '%s' "$summary"
exit $status
