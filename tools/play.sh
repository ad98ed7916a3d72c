#!/usr/bin/env bash
# Sets up, builds and plays the demo song (or the module given): ./tools/play.sh [MODULE] [options]
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
if [ $# -eq 0 ]; then set -- build/release/demo/DEMO.MOD; fi
exec build/release/zirk "$@"
