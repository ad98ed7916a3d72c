#!/usr/bin/env bash
# Installs the Debian packages ZIRK builds, plays and tests with. Run as root (or with sudo).
#   ./tools/setup.sh          the player and its tests
#   ./tools/setup.sh --web    also the web page's build and its browser test (emscripten, Chromium)
set -euo pipefail
packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libpulse-dev libsndfile1-dev libncurses-dev
  tmux pulseaudio pulseaudio-utils sox
)
if [ "${1:-}" = "--web" ]; then
  packages+=(emscripten chromium)
  # Node.js and npm from Debian unless the machine has its own.
  command -v npm >/dev/null || packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
