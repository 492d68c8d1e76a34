#!/bin/sh
# Whole-process times: vrax unpacking each full-disk archive to the standard
# output against gzip -dc of the same image compressed by gzip -9, and the
# start-up of each alone.
#   bench/process_times.sh [corpus dir]
# Needs hyperfine (apt-get install -y hyperfine).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
corpus=$(cd "${1:-${VRAX_CORPUS_DIR:-$root/../shared/corpus}}" && pwd)

command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install -y hyperfine" >&2; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVRAX_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target vrax >/dev/null
vrax="$build/vrax"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Mean seconds of each command of a hyperfine JSON export, one a line.
means() { awk -F': *' '/"mean":/ { sub(/,$/, "", $2); print $2 }' "$1"; }

row() {  # label, vrax command, gzip command
    hyperfine -N --warmup 5 --min-runs 30 --export-json "$work/t.json" "$2" "$3" >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; exit 1; }
    means "$work/t.json" | {
        read -r v; read -r g
        awk -v l="$1" -v v="$v" -v g="$g" \
            'BEGIN { printf "| %-8s | %9.2f | %9.2f | %9.2f |\n", l, v * 1000, g * 1000, v / g }'
    }
}

echo "| mode     | vrax (ms) | gzip (ms) | vrax/gzip |"
echo "|----------|----------:|----------:|----------:|"
for mode in nocomp simple quick medium deep heavy1 heavy2; do
    gzip -9 -c "$corpus/disk_$mode.adf" >"$work/disk_$mode.adz"
    row "$mode" "$vrax -q u $corpus/disk_$mode.dms +stdout" "gzip -dc $work/disk_$mode.adz"
done

# Start-up alone: an archive of its 56-byte header only, and an empty .gz.
head -c 56 "$corpus/disk_nocomp.dms" >"$work/header_only.dms"
gzip -9 -c </dev/null >"$work/empty.gz"
"$vrax" -q t "$work/header_only.dms"
row "start-up" "$vrax -q t $work/header_only.dms" "gzip -dc $work/empty.gz"
