#!/bin/bash
# Renders the demo songs (and the real modules, when ZIRK_REAL_MODULES names them) and compares
# the hashes of the sound and the end screen with tools/reference/hashes.txt. A change that alters
# them on purpose writes the file anew: tools/reference/render_hashes.sh DIR > tools/reference/hashes.txt
#
#   check_reference_hashes.sh ZIRK DEMO_DIR
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
reference=$here/tools/reference/hashes.txt
actual=$(mktemp)
expected=$(mktemp)
trap 'rm -f "$actual" "$expected"' EXIT
dir=${ZIRK_REAL_MODULES:-}
[ -n "$dir" ] && [ -d "$dir" ] || dir=""
ZIRK=$1 DEMO=$2 "$here/tools/reference/render_hashes.sh" $dir >"$actual"
if [ -n "$dir" ]; then cp "$reference" "$expected"; else grep '^demo/' "$reference" >"$expected"; fi
if ! diff "$expected" "$actual"; then
    echo "renders or screens differ from tools/reference/hashes.txt (< expected, > this build)"
    exit 1
fi
echo "$(wc -l <"$actual") modules render and end as recorded"
