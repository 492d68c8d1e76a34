#!/bin/sh
# Builds the libFuzzer targets and runs each for a while, one after another.
#   fuzz/run.sh [seconds per target, default 60] [target...]
# Corpora and crash files stay in build-fuzz/ (corpus/<target>, artifacts/<target>).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seeds=${VRAX_CORPUS_DIR:-$root/../shared/corpus}
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-fuzz_archive fuzz_decode_track fuzz_readdisk}

CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S "$root" -B "$build" \
    -DVRAX_FUZZ=ON -DVRAX_TESTS=OFF -DVRAX_READDISK=ON >/dev/null
seed_tools=make_track_seeds
case " $targets " in *" fuzz_readdisk "*) seed_tools="$seed_tools make_disk_seeds" ;; esac
cmake --build "$build" -j8 --target $targets $seed_tools

for target in $targets; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    case $target in
        fuzz_archive)
            cp -n "$seeds"/*.dms "$corpus"/ 2>/dev/null || true
            # A few tracks are enough to carry state; longer inputs only slow it.
            max_len=16384 ;;
        fuzz_decode_track)
            [ -n "$(ls -A "$corpus")" ] || "$build/fuzz/make_track_seeds" "$corpus" "$seeds"/*.dms
            max_len=32006 ;;
        fuzz_readdisk)
            [ -n "$(ls -A "$corpus")" ] || "$build/fuzz/make_disk_seeds" "$corpus"
            max_len=102400 ;;
        *)
            max_len=65536 ;;
    esac
    echo "== $target for $seconds s"
    "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        2>&1 | tee "$build/$target.log" | grep -E "INITED|DONE|ERROR|SUMMARY|stat::|Test unit written" || true
done
