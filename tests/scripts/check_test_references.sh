#!/bin/bash
# Every test a source comment names is a test that exists. A comment names one as Suite.Name
# (Suite.Name/Case for a case of a table), ending in "..." when it gives only the start of the
# name; the names are looked up in the tests ctest knows.
#
#   check_test_references.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build_dir=$2
# The tests by name, without the instance prefix of a parameterised suite ("Pitch/") and the
# parameter note ctest adds.
known=$(ctest --test-dir "$build_dir" -N 2>/dev/null |
    sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*$/\1/p' | sed 's|^[A-Za-z0-9_]*/\([A-Za-z0-9_]*\.\)|\1|')
if [ -z "$known" ]; then
    echo "no tests listed in $build_dir"
    exit 1
fi
references=$(grep -rhoE '//.*' "$source_dir" |
    grep -oE '\b[A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*\.[A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*(/[A-Za-z0-9_]+)?(\.\.\.)?' |
    sort -u)
missing=0
for reference in $references; do
    if [[ $reference == *... ]]; then
        awk -v start="${reference%...}" 'index($0, start) == 1 { found = 1 } END { exit !found }' \
            <<<"$known" && continue
    else
        grep -qxF -- "$reference" <<<"$known" && continue
    fi
    echo "a comment names a test that does not exist: $reference"
    grep -rn -- "${reference%...}" "$source_dir" | head -n 3
    missing=1
done
[ "$missing" = 0 ] && echo "$(wc -w <<<"$references") tests named in comments, all there"
exit "$missing"
