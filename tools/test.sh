#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, the sanitizer build (address and
# undefined behaviour) and each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
jobs=$(nproc)
fuzz_seconds=${ZIRK_FUZZ_SECONDS:-60}

# Real modules from Debian's game data packages, unpacked (not installed) for the loader and
# rendering tests.
if [ -z "${ZIRK_REAL_MODULES:-}" ]; then
  ZIRK_REAL_MODULES=$(mktemp -d)
  trap 'rm -rf "$ZIRK_REAL_MODULES"' EXIT
  bash tests/scripts/fetch_real_modules.sh "$ZIRK_REAL_MODULES" || echo "real modules unavailable"
fi
export ZIRK_REAL_MODULES

for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

echo "== fuzzers (${fuzz_seconds}s each)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/data/seeds/${name#fuzz_}" ] && seeds=("tests/data/seeds/${name#fuzz_}")
  [ -d "build/fuzz/seeds/${name#fuzz_}" ] && seeds+=("build/fuzz/seeds/${name#fuzz_}")
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
done
echo "all tests passed"
