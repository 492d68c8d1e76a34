#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds examples/dms2adf.c
# against it with pkg-config (shared and static) and with find_package, and
# checks that each gives the image vrax u gives; then imports the Python
# package from the prefix.
#   run.sh BUILD_DIR SOURCE_DIR C_COMPILER CORPUS_DIR
set -euo pipefail
build=$1 source=$2 cc=$3 corpus=$4
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vrax-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libvrax.so.*' -type f | head -1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
# Only the calls of the public header are exported.
exported=$(nm -D --defined-only "$libdir/libvrax.so.2" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "vrax_find_key vrax_find_key_stream vrax_free vrax_key_password vrax_problem_text vrax_process vrax_result_name vrax_result_text vrax_session_free vrax_session_new vrax_test vrax_unpack vrax_version " ]; then
    echo "libvrax.so exports: $exported"; exit 1
fi
cd "$prefix"

# The public header is C99; the example is warning-free with it.
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -o dms2adf_pc "$source/examples/dms2adf.c" $(pkg-config --cflags --libs vrax)
"$cc" -o dms2adf_static "$source/examples/dms2adf.c" $(pkg-config --cflags vrax) \
    "$libdir/libvrax.a" $(pkg-config --static --libs-only-l vrax | sed 's/-lvrax//')
# vrax-static.pc gives libvrax.a whatever else is installed.
"$cc" -o dms2adf_static_pc "$source/examples/dms2adf.c" $(pkg-config --cflags --libs vrax-static)
if ldd dms2adf_static_pc | grep -q libvrax; then echo "vrax-static.pc links libvrax.so"; exit 1; fi
# vrax.hpp says that it needs C++20.
if command -v c++ >/dev/null; then
    echo '#include <vrax/vrax.hpp>
int main() { vrax::session s; return s.get() == nullptr; }' > hpp.cpp
    c++ -std=c++20 -fsyntax-only $(pkg-config --cflags vrax) hpp.cpp
    if c++ -std=c++17 -fsyntax-only $(pkg-config --cflags vrax) hpp.cpp 2>hpp.err || ! grep -q 'needs C++20' hpp.err; then
        echo "vrax.hpp does not refuse C++17"; exit 1
    fi
fi
cmake -S "$source/tests/install/consumer" -B consumer -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DDMS2ADF_SOURCE="$source/examples/dms2adf.c" >/dev/null
cmake --build consumer >/dev/null
for program in dms2adf_static consumer/dms2adf_static; do
    if ldd $program | grep -q libvrax; then echo "$program uses libvrax.so"; exit 1; fi
done

# Each program against vrax u: the sample, and every u row of the corpus.
check() {  # archive, password or "", expected result, expected sha256 or "-"
    local archive=$1 password=$2 result=$3 sha=$4
    for program in dms2adf_pc dms2adf_static dms2adf_static_pc consumer/dms2adf consumer/dms2adf_static; do
        local status=0
        LD_LIBRARY_PATH=$libdir ./$program "$archive" image.adf ${password:+"$password"} 2>/dev/null || status=$?
        if [ "$status" != "$result" ]; then echo "$program $archive: result $status, expected $result"; exit 1; fi
        if [ "$sha" != "-" ] && [ "$(sha256sum <image.adf | cut -d' ' -f1)" != "$sha" ]; then
            echo "$program $archive: image differs"; exit 1
        fi
    done
}
"$prefix/bin/vrax" -q u "$source/examples/sample.dms" +sample.adf
check "$source/examples/sample.dms" "" 0 "$(sha256sum <sample.adf | cut -d' ' -f1)"
rows=1
if [ -f "$corpus/manifest.tsv" ]; then
    while IFS=$'\t' read -r archive command result sha _; do
        case $command in
            u) check "$corpus/$archive" "" "$result" "$sha" ;;
            "-p "*" u") password=${command#-p }; check "$corpus/$archive" "${password% u}" "$result" "$sha" ;;
            *) continue ;;
        esac
        rows=$((rows + 1))
    done < <(tail -n +2 "$corpus/manifest.tsv")
fi

# The manual pages, where man looks for them under the prefix.
for page in man1/vrax.1 man1/readdisk.1 man3/vrax.3; do
    [ -f "$prefix/share/man/$page" ] || { echo "$page is not installed"; exit 1; }
done
if command -v man >/dev/null; then
    MANWIDTH=80 man -M "$prefix/share/man" 1 vrax 2>/dev/null | grep -q 'EXIT STATUS' || { echo "man vrax shows no page"; exit 1; }
    MANWIDTH=80 man -M "$prefix/share/man" 3 vrax 2>/dev/null | grep -q 'struct_size' || { echo "man 3 vrax shows no page"; exit 1; }
fi

# The Python package finds the installed library by itself.
pydir=$(dirname "$(find "$prefix" -path '*/vrax/__init__.py' | head -1)")
PYTHONPATH=$(dirname "$pydir") python3 -c "
import sys, vrax
image = vrax.unpack(open('$source/examples/sample.dms', 'rb').read())
sys.exit(image != open('sample.adf', 'rb').read())"
# A staged install (DESTDIR, as packagers make one) puts every file of the
# Python package, _location.py with the rest, under DESTDIR only once.
stage=$prefix/stage
DESTDIR=$stage cmake --install "$build" --prefix /opt/vrax >/dev/null
for package in $(find "$stage" -path '*/vrax/__init__.py' -printf '%h\n'); do
    case $package in "$stage"/opt/vrax/*) ;; *) echo "Python package staged at $package"; exit 1 ;; esac
    [ -f "$package/_location.py" ] || { echo "no _location.py beside $package/__init__.py"; exit 1; }
done
[ -n "$(find "$stage" -path '*/vrax/__init__.py')" ] || { echo "no Python package staged"; exit 1; }

echo "installed into a temporary prefix; $rows archives unpacked alike by 5 builds of dms2adf"
