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
server=
cleanup() {
    [[ -z $server ]] || { kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT

export XAUTHORITY=$work/Xauthority
touch "$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" # the server reads every cookie in the file
# -displayfd picks a free display and tells us which once the server is ready.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" >"$work/xvfb.log" 2>&1 &
server=$!
exec {displayfd}>&-
for ((i = 0; i < 200; i++)); do
    [[ -s $work/display ]] && break
    kill -0 "$server" 2>/dev/null || { echo "xvfb.sh: Xvfb ended: $(cat "$work/xvfb.log")" >&2; exit 1; }
    sleep 0.1
done
[[ -s $work/display ]] || { echo "xvfb.sh: Xvfb gave no display within 20 s" >&2; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

# The benchmark measures the server's CPU and wake-ups too; the second run
# sends the frames through shared memory, to show what the socket saves.
export BENCH_X_SERVER_PID=$server QT_QPA_PLATFORM=xcb
"$program" "$@"
BENCH_SHARED_MEMORY=1 "$program" "$@"
