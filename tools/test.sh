#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Ulmeno with its tests and runs every test:
# the suite, the same suite under the sanitizers, and each fuzz target briefly.
#
# Apart from the packages that tools/setup.sh --test installs, it leaves the
# machine as it found it: the tests print through a print server of their own
# (tools/print-server.sh, which CTest starts and stops in each build folder),
# and the walk runs on a session bus of its own. At the end it checks that the
# machine's print service is as before, and that nothing started from its
# build folders is left running; any difference fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --test
export QT_QPA_PLATFORM=offscreen
builds=(build build-asan)

# The machine's print service as its own clients see it (whatever server the
# machine's configuration names, or none), and its configuration.
machine_state() (
    unset CUPS_SERVER CUPS_SERVERROOT PRINTER LPDEST
    echo "--- default printer (lpstat -d)"
    lpstat -d 2>&1 || true
    echo "--- printers (lpstat -v)"
    lpstat -v 2>&1 || true
    echo "--- jobs (lpstat -o)"
    lpstat -o 2>&1 || true
    echo "--- /etc/cups"
    if [[ -d /etc/cups ]]; then
        find /etc/cups -printf '%M %u:%g %p\n' 2>&1 | sort -k3 || true
        # Files only root may read are told by size and time of change.
        find /etc/cups -type f 2>/dev/null | sort | while read -r file; do
            if [[ -r "$file" ]]; then
                sha256sum "$file"
            else
                stat -c '%s bytes, changed %y: %n' "$file" || true
            fi
        done
    fi
)
# Processes started from this checkout's build folders: the program, the
# tests, their print servers.
ours() { pgrep -f -- "$PWD/build/|$PWD/build-asan/" | sort || true; }
before=$(machine_state)
ours_before=$(ours)

finish() {
    local status=$? build after left
    left=$(comm -13 <(echo "$ours_before") <(ours))
    if [[ -n "$left" ]]; then
        echo "tools/test.sh: FAILED: the tests left processes running:" >&2
        ps -o pid=,args= -p "${left//$'\n'/,}" >&2 || true
        status=1
    fi
    # An interrupted ctest leaves its print server running.
    for build in "${builds[@]}"; do
        [[ ! -d "$build/print-server" ]] || tools/print-server.sh stop "$build/print-server" || true
    done
    after=$(machine_state)
    if [[ "$after" != "$before" ]]; then
        echo "tools/test.sh: FAILED: the machine is not as it was before the tests" >&2
        diff -u --label before --label after <(echo "$before") <(echo "$after") >&2 || true
        status=1
    fi
    exit "$status"
}
trap finish EXIT

if [[ ! -f build/build.ninja ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${ULMENO_BUILD_TYPE:-RelWithDebInfo}" -DULMENO_BUILD_TESTS=ON
fi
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
