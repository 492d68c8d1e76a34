#!/usr/bin/env bash
# The manual pages: each renders with man -l (or groff) without a warning,
# vrax.1 names every option of the README's table and every command, and
# readdisk.1 every option of readdisk's own usage line.
#   check.sh SOURCE_DIR [READDISK_BINARY]
set -euo pipefail
source=$1 readdisk=${2:-}
if ! command -v groff >/dev/null; then echo "groff is not installed"; exit 77; fi
fail=0
for page in vrax.1 readdisk.1 vrax.3; do
    warnings=$(groff -man -Tutf8 -ww -z "$source/man/$page" 2>&1 || true)
    if [ -n "$warnings" ]; then echo "$page: $warnings"; fail=1; fi
    if command -v man >/dev/null; then
        text=$(MANWIDTH=80 man -l "$source/man/$page" 2>/dev/null)
        [ -n "$text" ] || { echo "$page: man -l shows nothing"; fail=1; }
    fi
done
render() { groff -man -Tutf8 "$source/man/$1" 2>/dev/null | sed 's/.\x08//g'; }
vrax_page=$(render vrax.1)
for option in $(grep -oE '^\| `-[a-z]' "$source/README.md" | cut -c4- | sort -u); do
    grep -qE -- "^ +$option( |$)" <<<"$vrax_page" || { echo "vrax.1 does not document $option"; fail=1; }
done
for command in t u z x v f d b; do
    grep -qE -- "^ +$command( |$)" <<<"$vrax_page" || { echo "vrax.1 does not document command $command"; fail=1; }
done
grep -q "EXIT STATUS" <<<"$vrax_page" || { echo "vrax.1 has no EXIT STATUS"; fail=1; }
if [ -n "$readdisk" ] && [ -x "$readdisk" ]; then
    readdisk_page=$(render readdisk.1)
    usage=$("$readdisk" 2>&1 || true)
    for option in $(grep -oE '\[-[a-zA-Z-]+' <<<"$usage" | cut -c2- | sort -u); do
        grep -qE -- "^ +$option( |$)" <<<"$readdisk_page" || { echo "readdisk.1 does not document $option"; fail=1; }
    done
fi
[ $fail = 0 ] && echo "manual pages render and document every option"
exit $fail
