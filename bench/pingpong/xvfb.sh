#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs bench_pingpong on a private X server of its own, so that the cost of
# getting each picture to a display is measured too, in the program and in
# the server; its figures come out with ids ending in ".x11". Then runs it
# again with frames through shared memory (ids ending in ".x11shm").
#   bench/pingpong/xvfb.sh path/to/bench_pingpong [benchmark options...]
# Needs Xvfb and xauth (tools/setup.sh --test installs them).
set -euo pipefail

program=$(realpath "${1:?usage: xvfb.sh path/to/bench_pingpong [options]}")
shift
for tool in Xvfb xauth; do
    command -v "$tool" >/dev/null || { echo "xvfb.sh: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ulmeno-xvfb.XXXXXX")
x_server_pid=
cleanup() {
    [[ -z $x_server_pid ]] || { kill "$x_server_pid" 2>/dev/null && wait "$x_server_pid" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../../tools/xserver.sh"
start_x_server "$work" || exit 1

# The benchmark measures the server's CPU and wake-ups too; the second run
# sends the frames through shared memory, to show what the socket saves.
export BENCH_X_SERVER_PID=$x_server_pid QT_QPA_PLATFORM=xcb
"$program" "$@"
BENCH_SHARED_MEMORY=1 "$program" "$@"
