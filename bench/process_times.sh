#!/bin/sh
# Whole-process times: vrax unpacking each full-disk archive to the standard
# output (vrax -q u A +stdout) against libdeflate-gunzip -c of the same image
# compressed by libdeflate-gzip -12, on the corpus disks (disk_<mode>.dms)
# and the bench disks (bench_<disk>_<mode>.dms), each set skipped with a
# message when absent; then the start-up of each alone against /bin/true.
#   bench/process_times.sh [corpus dir [bench dir]]
# Each archive is timed in ROUNDS rounds (default 5) of RUNS runs (default
# 20) of both commands by hyperfine, the order of the two swapped from one
# round to the next; the table gives the median time of the rounds and the
# median, lowest and highest ratio vrax/libdeflate of the rounds (below 1:
# vrax is faster). Targets: no slower than libdeflate-gunzip, DEEP at most
# 1.5 times its time. VRAX_BENCH_CPU=N pins everything to core N.
# Needs hyperfine and libdeflate-tools (apt-get install -y hyperfine libdeflate-tools).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=${1:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}
bench=${2:-${VRAX_BENCH_DIR:-$root/../shared/bench}}
rounds=${ROUNDS:-5}
runs=${RUNS:-20}

for tool in hyperfine libdeflate-gzip libdeflate-gunzip; do
    command -v $tool >/dev/null ||
        { echo "$tool is missing: apt-get install -y hyperfine libdeflate-tools" >&2; exit 2; }
done
# VRAX_BINARY times another build of the program (an older one, say) instead.
vrax=${VRAX_BINARY:-$build/vrax}
if [ -z "${VRAX_BINARY:-}" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 --target vrax >/dev/null
fi
pin=
[ -n "${VRAX_BENCH_CPU:-}" ] && pin="taskset -c $VRAX_BENCH_CPU"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
misses=0

# Median seconds of each command of a hyperfine JSON export, one a line.
medians() { awk -F': *' '/"median":/ { sub(/,$/, "", $2); print $2 }' "$1"; }

# Prints one row: label, target ratio, vrax command, libdeflate command.
row() {
    : >"$work/rounds"
    r=0
    while [ $r -lt "$rounds" ]; do
        if [ $((r % 2)) -eq 0 ]; then
            $pin hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/t.json" "$3" "$4" >"$work/log" 2>&1 ||
                { cat "$work/log" >&2; exit 1; }
            medians "$work/t.json" | { read -r v; read -r d; echo "$v $d"; } >>"$work/rounds"
        else
            $pin hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/t.json" "$4" "$3" >"$work/log" 2>&1 ||
                { cat "$work/log" >&2; exit 1; }
            medians "$work/t.json" | { read -r d; read -r v; echo "$v $d"; } >>"$work/rounds"
        fi
        r=$((r + 1))
    done
    sort -n -k1 "$work/rounds" | awk -v l="$1" -v target="$2" '
        { v[NR] = $1; d[NR] = $2; q[NR] = $1 / $2 }
        function median(a, n,   i, j, t, s) {
            for (i = 1; i <= n; i++) s[i] = a[i]
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (s[j] < s[i]) { t = s[i]; s[i] = s[j]; s[j] = t }
            return n % 2 ? s[(n + 1) / 2] : (s[n / 2] + s[n / 2 + 1]) / 2
        }
        END {
            lo = hi = q[1]
            for (i = 2; i <= NR; i++) { if (q[i] < lo) lo = q[i]; if (q[i] > hi) hi = q[i] }
            m = median(q, NR)
            printf "| %-16s | %9.3f | %15.3f | %5.2f (%.2f-%.2f) | %6.2f | %-4s |\n", l, median(v, NR) * 1000,
                median(d, NR) * 1000, m, lo, hi, target, m <= target ? "PASS" : "MISS"
            exit m <= target ? 0 : 1
        }' || misses=$((misses + 1))
}

header() {
    echo
    echo "$1: median of $rounds rounds of $runs runs each; vrax/libdeflate is vrax's time over libdeflate-gunzip's"
    echo
    echo "| archive          | vrax (ms) | libdeflate (ms) | vrax/libdeflate   | target | result |"
    echo "|------------------|----------:|----------------:|------------------:|-------:|--------|"
}

modes="nocomp simple quick medium deep heavy1 heavy2"
target_of() { [ "$1" = deep ] && echo 1.5 || echo 1.0; }

if [ -f "$corpus/disk_nocomp.dms" ] && [ -f "$corpus/disk_nocomp.adf" ]; then
    header "corpus disks"
    for mode in $modes; do
        libdeflate-gzip -12 -c "$corpus/disk_$mode.adf" >"$work/disk_$mode.gz"
        row "disk_$mode" "$(target_of $mode)" "$vrax -q u $corpus/disk_$mode.dms +stdout" \
            "libdeflate-gunzip -c $work/disk_$mode.gz"
    done
else
    echo "corpus disks: skipped, $corpus/disk_nocomp.dms and .adf not there"
fi

if [ -f "$bench/bench_code_nocomp.dms" ]; then
    header "bench disks"
    for disk in code docs packed; do
        # The image, as every mode's archive of the disk unpacks to it.
        "$vrax" -q u "$bench/bench_${disk}_nocomp.dms" +stdout >"$work/$disk.adf"
        if [ -f "$bench/manifest.tsv" ]; then
            want=$(awk -v a="bench_${disk}_nocomp.dms" '$1 == a { print $3 }' "$bench/manifest.tsv")
            got=$(sha256sum "$work/$disk.adf" | cut -d' ' -f1)
            [ "$want" = "$got" ] || { echo "bench_${disk}_nocomp.dms: image differs from manifest.tsv" >&2; exit 1; }
        fi
        libdeflate-gzip -12 -c "$work/$disk.adf" >"$work/$disk.gz"
        for mode in $modes; do
            row "${disk}_$mode" "$(target_of $mode)" "$vrax -q u $bench/bench_${disk}_$mode.dms +stdout" \
                "libdeflate-gunzip -c $work/$disk.gz"
        done
    done
else
    echo "bench disks: skipped, $bench/bench_code_nocomp.dms not there"
fi

# Start-up alone: an archive of its 56-byte header only, an empty .gz, and /bin/true.
if [ -f "$corpus/disk_nocomp.dms" ] || [ -f "$bench/bench_code_nocomp.dms" ]; then
    some=$(ls "$corpus"/disk_nocomp.dms "$bench"/bench_code_nocomp.dms 2>/dev/null | head -1)
    head -c 56 "$some" >"$work/header_only.dms"
    libdeflate-gzip -c </dev/null >"$work/empty.gz"
    header "start-up"
    row "start-up" 1.0 "$vrax -q t $work/header_only.dms" "libdeflate-gunzip -c $work/empty.gz"
    $pin hyperfine -N --warmup 10 --runs 200 --export-json "$work/t.json" "$vrax -q t $work/header_only.dms" /bin/true \
        >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    medians "$work/t.json" | {
        read -r v; read -r t
        awk -v v="$v" -v t="$t" 'BEGIN { printf "\nstart-up: vrax %.3f ms, /bin/true %.3f ms, difference %.3f ms\n", v * 1000, t * 1000, (v - t) * 1000 }'
    }
fi
echo
echo "$misses target(s) missed."
[ "$misses" -eq 0 ]
