#!/bin/sh
# The WebAssembly build against the native library on the same archives:
# MB of image per second, per archive (default: the bench inputs beside the
# project or in VRAX_BENCH_DIR, else the corpus's disk_<mode> archives). Builds both first.
#   bench/wasm.sh [ARCHIVE...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ $# -eq 0 ]; then
    set -- "${VRAX_BENCH_DIR:-../shared/bench}"/bench_*.dms
    [ -e "$1" ] || set -- "${VRAX_CORPUS_DIR:-../shared/corpus}"/disk_*.dms
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1
cmake --build build -j8 --target vrax_shared >/dev/null
web/build >/dev/null 2>&1
VRAX_LIBRARY=build/libvrax.so PYTHONPATH=python python3 bench/native.py "$@" > build-wasm/native.tsv
node bench/wasm.mjs "$@" > build-wasm/wasm.tsv
printf 'archive\tnative MB/s\twasm MB/s\tnative/wasm\n'
join -t "$(printf '\t')" build-wasm/native.tsv build-wasm/wasm.tsv | awk -F '\t' '{ printf "%s\t%s\t%s\t%.2f\n", $1, $2, $3, $2 / $3 }'
