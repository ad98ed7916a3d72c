#!/usr/bin/env bash
# Sets up, checks the format, builds and runs every test: the release build, the sanitizer build
# (address and undefined behaviour), the web page in headless Chromium, real-time playback under
# the thread sanitizer and each fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
jobs=$(nproc)
fuzz_seconds=${ZIRK_FUZZ_SECONDS:-60}

echo "== format"
./tools/check_format.sh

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

echo "== web page: emscripten build, headless Chromium"
./tools/web_test.sh

echo "== thread sanitizer: real-time playback"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"
# A report fails the run; the null device and SDL's dummy and disk drivers each play a playlist
# of the demo songs in real time.
tsan_list=build/tsan/demo/BOTH.LST
printf '%s\n' "$PWD/build/tsan/demo/DEMO.MOD" "$PWD/build/tsan/demo/DEMO.S3M" >"$tsan_list"
# tsan_play SETTINGS [OPTION...]: SETTINGS are environment assignments (may be empty).
tsan_play() {
  local settings=$1 log=build/tsan/play.log
  shift
  # shellcheck disable=SC2086  # the settings are separate words
  if ! env TSAN_OPTIONS="halt_on_error=1 exitcode=66" $settings build/tsan/zirk "$@" \
      --length 2 "@$tsan_list" >"$log" 2>&1 </dev/null || grep -q ThreadSanitizer "$log"; then
    cat "$log"
    echo "thread sanitizer run failed: $settings $*"
    exit 1
  fi
}
tsan_play "" --audio null
tsan_play "SDL_AUDIODRIVER=dummy"
tsan_play "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null"

# Seeds for the fuzzers, from the fixtures the module tests build: the loaders take a file as
# it is, the program fuzzer a key-script byte (0: a .MOD, 1: an .S3M, no keys) and the file.
seed_dir=build/fuzz/seeds
rm -rf "$seed_dir"
mkdir -p "$seed_dir/raw" "$seed_dir/mod_loader" "$seed_dir/s3m_loader" "$seed_dir/program"
ZIRK_FUZZ_SEEDS="$seed_dir/raw" build/release/tests/test_module --gtest_filter='FuzzSeeds.*' >/dev/null
cp "$seed_dir"/raw/mod/* "$seed_dir/mod_loader/"
cp "$seed_dir"/raw/s3m/* "$seed_dir/s3m_loader/"
for seed in "$seed_dir"/raw/mod/*; do { printf '\000'; cat "$seed"; } >"$seed_dir/program/${seed##*/}"; done
for seed in "$seed_dir"/raw/s3m/*; do { printf '\001'; cat "$seed"; } >"$seed_dir/program/${seed##*/}"; done
rm -rf "$seed_dir/raw"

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
    -artifact_prefix="build/fuzz/$name-" \
    -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 12
done
echo "all tests passed"
