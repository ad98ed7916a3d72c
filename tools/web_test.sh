#!/usr/bin/env bash
# Builds the web page (preset web, emscripten) and drives it in headless Chromium against the
# native player of the release build: tests/web/page_test.mjs. Installs what it needs first.
#   ./tools/web_test.sh [--screenshot FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh --web
jobs=$(nproc)

cmake --preset web >/dev/null
cmake --build --preset web -j"$jobs"
if [ ! -x build/release/zirk ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j"$jobs" --target zirk
fi

(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
echo "page: $(stat -c %s build/web/zirk.wasm) bytes of zirk.wasm," \
  "$(cat build/web/zirk.js build/web/zirk_page.js build/web/zirk_audio.js | wc -c) bytes of script"
ZIRK_WEB_SITE=build/web ZIRK_EXECUTABLE=build/release/zirk \
  node --test-reporter=spec tests/web/page_test.mjs "$@"
