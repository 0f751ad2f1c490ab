#!/usr/bin/env bash
# Builds Ulmeno's Debian package, build-release/ulmeno_<version>_amd64.deb;
# install it with: sudo apt install ./build-release/ulmeno_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --package
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DULMENO_BUILD_TESTS=OFF
cmake --build build-release --target ulmeno
(cd build-release && cpack)
