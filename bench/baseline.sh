#!/bin/sh
# Compares this tree's library with the build of an earlier commit on the
# corpus disks (disk_<mode>.dms, skipped with a message when absent): both
# shared libraries are loaded into one program (vrax_versus) and timed in
# turns, and the table gives current/baseline per archive with its spread,
# PASS when it is at least $VRAX_VERSUS_MARGIN (default 0.97).
#   bench/baseline.sh [git ref [corpus dir [more archives...]]]
# The ref defaults to $VRAX_BASELINE_REF, then to 769bb07. Its sources come
# from `git archive` into build-baseline/<commit>/, built there once and
# kept for the next run; the working tree, its index and its branches are
# not touched. ROUNDS sets the rounds (default 11); VRAX_BENCH_CPU=N pins
# the run to core N.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
ref=${1:-${VRAX_BASELINE_REF:-769bb07}}
corpus=${2:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}
[ $# -gt 2 ] && shift 2 || set --

commit=$(git -C "$root" rev-parse --verify --quiet "$ref^{commit}") ||
    { echo "baseline.sh: $ref is no commit of this repository" >&2; exit 2; }
short=$(git -C "$root" rev-parse --short "$commit")

archives=
for mode in nocomp simple quick medium deep heavy1 heavy2; do
    [ -f "$corpus/disk_$mode.dms" ] && archives="$archives $corpus/disk_$mode.dms"
done
[ -n "$archives" ] || [ $# -gt 0 ] || { echo "baseline: skipped, $corpus/disk_*.dms not there"; exit 0; }

base="$root/build-baseline/$short"
if [ ! -f "$base/build/.built" ]; then
    rm -rf "$base"
    mkdir -p "$base/src"
    git -C "$root" archive "$commit" | tar -x -C "$base/src"
    cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DVRAX_TESTS=OFF >/dev/null
    cmake --build "$base/build" -j4 --target vrax_shared >/dev/null
    : >"$base/build/.built"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_BENCH=ON -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target vrax_shared vrax_versus >/dev/null

# Each build under a name of its own, so that the loader keeps both.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$(ls "$base"/build/libvrax.so.*.*.* | head -1)" "$work/libvrax-baseline.so"
cp "$(ls "$build"/libvrax.so.*.*.* | head -1)" "$work/libvrax-current.so"

pin=
[ -n "${VRAX_BENCH_CPU:-}" ] && pin="taskset -c $VRAX_BENCH_CPU"
echo
echo "baseline: $ref ($short)"
# shellcheck disable=SC2086
$pin "$build/bench/vrax_versus" "$work/libvrax-baseline.so" "$work/libvrax-current.so" $archives "$@"
