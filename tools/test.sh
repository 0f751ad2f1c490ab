#!/usr/bin/env bash
# Installs what is missing, builds Ulmeno with its tests and runs every test:
# the suite, the same suite under the sanitizers, and each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --test
tools/print-server.sh
export QT_QPA_PLATFORM=offscreen

cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)"

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer: any report fails the test.
if [[ ! -f build-asan/build.ninja ]]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULMENO_SANITIZE=ON -DULMENO_BUILD_TESTS=ON
fi
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

tools/fuzz.sh 20   # every fuzz target, briefly
