#!/bin/sh
# Whole-process times: vrax unpacking each full-disk archive to the standard
# output against libdeflate-gunzip -c and gzip -dc of the same image
# (compressed by libdeflate-gzip -12 and gzip -9), and the start-up of each
# alone against /bin/true.
#   bench/process_times.sh [corpus dir]
# Needs hyperfine and libdeflate-tools (apt-get install -y hyperfine libdeflate-tools).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=$(cd "${1:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}" && pwd)

for tool in hyperfine libdeflate-gzip libdeflate-gunzip gzip; do
    command -v $tool >/dev/null ||
        { echo "$tool is missing: apt-get install -y hyperfine libdeflate-tools gzip" >&2; exit 2; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target vrax >/dev/null
vrax="$build/vrax"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Median seconds of each command of a hyperfine JSON export, one a line.
medians() { awk -F': *' '/"median":/ { sub(/,$/, "", $2); print $2 }' "$1"; }

row() {  # label, vrax command, libdeflate command, gzip command
    hyperfine -N --warmup 10 --runs 120 --export-json "$work/t.json" "$2" "$3" "$4" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
    medians "$work/t.json" | {
        read -r v; read -r d; read -r g
        awk -v l="$1" -v v="$v" -v d="$d" -v g="$g" 'BEGIN {
            printf "| %-8s | %9.3f | %15.3f | %9.3f | %15.2f | %9.2f |\n", l, v * 1000, d * 1000, g * 1000, v / d, v / g }'
    }
}

echo "Median of 120 runs each; ratios are vrax's time over the other's (below 1: vrax is faster)."
echo
echo "| mode     | vrax (ms) | libdeflate (ms) | gzip (ms) | vrax/libdeflate | vrax/gzip |"
echo "|----------|----------:|----------------:|----------:|----------------:|----------:|"
for mode in nocomp simple quick medium deep heavy1 heavy2; do
    libdeflate-gzip -12 -c "$corpus/disk_$mode.adf" >"$work/disk_$mode.adz"
    gzip -9 -c "$corpus/disk_$mode.adf" >"$work/disk_$mode.gz"
    row "$mode" "$vrax -q u $corpus/disk_$mode.dms +stdout" "libdeflate-gunzip -c $work/disk_$mode.adz" \
        "gzip -dc $work/disk_$mode.gz"
done

# Start-up alone: an archive of its 56-byte header only, an empty .gz, and /bin/true.
head -c 56 "$corpus/disk_nocomp.dms" >"$work/header_only.dms"
libdeflate-gzip -c </dev/null >"$work/empty.adz"
gzip -9 -c </dev/null >"$work/empty.gz"
"$vrax" -q t "$work/header_only.dms"
row "start-up" "$vrax -q t $work/header_only.dms" "libdeflate-gunzip -c $work/empty.adz" "gzip -dc $work/empty.gz"
hyperfine -N --warmup 10 --runs 200 --export-json "$work/t.json" "$vrax -q t $work/header_only.dms" /bin/true \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
medians "$work/t.json" | {
    read -r v; read -r t
    awk -v v="$v" -v t="$t" 'BEGIN { printf "\nstart-up: vrax %.3f ms, /bin/true %.3f ms, difference %.3f ms\n", v * 1000, t * 1000, (v - t) * 1000 }'
}
