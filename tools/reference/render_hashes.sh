#!/bin/bash
# Prints one line per module: the sha256 of a LENGTH-second offline render and of the screen dump
# taken when the module ends, for the demo songs and every MOD/S3M under DIR. Two builds that
# should sound and look the same must print the same lines (diff the outputs).
#
#   tools/reference/render_hashes.sh [DIR] > hashes.txt
#   ZIRK=path/to/zirk  DEMO=path/to/demo/dir  LENGTH=seconds  (defaults: build/release, 20)
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
zirk=${ZIRK:-$here/build/release/zirk}
demo=${DEMO:-$(dirname "$zirk")/demo}
length=${LENGTH:-20}
dir=${1:-${ZIRK_REAL_MODULES:-}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

one() {
    local file=$1 name=$2 status
    rm -f "$work/x.wav" "$work/x.txt"
    "$zirk" --length "$length" --screen-dump "$work/x.txt" -o "$work/x.wav" "$file" \
        >/dev/null 2>&1 </dev/null
    status=$?
    printf '%s %s %s %s\n' "$name" "$status" \
        "$( [ -f "$work/x.wav" ] && sha256sum <"$work/x.wav" | cut -c1-16 || echo none)" \
        "$( [ -f "$work/x.txt" ] && sha256sum <"$work/x.txt" | cut -c1-16 || echo none)"
}

for f in "$demo"/DEMO.MOD "$demo"/DEMO.S3M; do one "$f" "demo/${f##*/}"; done
if [ -n "$dir" ] && [ -d "$dir" ]; then
    find "$dir" -type f \( -iname '*.mod' -o -iname '*.s3m' \) -print0 | sort -z |
        while IFS= read -r -d '' f; do one "$f" "${f#"$dir"/}"; done
fi
