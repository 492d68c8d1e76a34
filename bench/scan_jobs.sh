#!/bin/sh
# python3 -m vrax scan over a folder of 2,000 archives (the full-disk ones of
# the corpus and of shared/bench, copied round), with --jobs 1 and --jobs N:
# wall and CPU seconds of each and the ratio of the walls.
#   bench/scan_jobs.sh [N] [corpus dir]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
jobs=${1:-8}
corpus=$(cd "${2:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}" 2>/dev/null && pwd) ||
    { echo "no corpus: bench/scan_jobs.sh N CORPUS_DIR" >&2; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target vrax_shared >/dev/null
folder=$(mktemp -d "${TMPDIR:-/tmp}/vrax-scan-bench-XXXXXX")
trap 'rm -rf "$folder"' EXIT
set -- "$corpus"/disk_*.dms "$corpus"/../bench/*.dms
n=0
while [ $n -lt 2000 ]; do
    for archive in "$@"; do
        [ -f "$archive" ] || continue
        [ $n -lt 2000 ] || break
        mkdir -p "$folder/d$((n / 100))"
        cp "$archive" "$folder/d$((n / 100))/a$n.dms"
        n=$((n + 1))
    done
done
export PYTHONPATH="$root/python" VRAX_LIBRARY="$(ls "$build"/libvrax.so.[0-9]* | head -1)"
python3 - "$folder" "$jobs" <<'PY'
import resource, subprocess, sys, time
folder, jobs = sys.argv[1], int(sys.argv[2])
walls = {}
for j in (1, jobs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run([sys.executable, "-m", "vrax", "scan", "-q", "--jobs", str(j), folder, "-o", "/dev/null"])
    walls[j] = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    print(f"--jobs {j}: {walls[j]:.2f} s wall, {cpu:.2f} s cpu")
print(f"--jobs 1 / --jobs {jobs}: {walls[1] / walls[jobs]:.2f}")
PY
