#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Ulmeno and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
if [[ ! -f build/build.ninja ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${ULMENO_BUILD_TYPE:-RelWithDebInfo}" -DULMENO_BUILD_TESTS=ON
fi
cmake --build build --target ulmeno
exec build/app/ulmeno "$@"
