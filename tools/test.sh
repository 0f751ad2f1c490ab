#!/usr/bin/env bash
# Installs what is missing, builds Ulmeno with its tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --test
[[ -x tools/print-server.sh ]] && tools/print-server.sh
cmake --build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
tools/fuzz.sh 20   # every fuzz target, briefly
