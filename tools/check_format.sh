#!/usr/bin/env bash
# Fails, naming the files, when a checked-in C++ file differs from what clang-format makes of it
# with the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
differing=()
while IFS= read -r -d '' file; do
  "$clang_format" --style=file "$file" | cmp -s - "$file" || differing+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if ((${#differing[@]})); then
  printf 'not in the .clang-format style (run clang-format -i on them):\n'
  printf '  %s\n' "${differing[@]}"
  exit 1
fi
