#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs bench_editor's openings once more on a private X server with an
# accessibility bus of its own and Qt's bridge to it always on, as for a
# user of a screen reader: every change of the text and of the caret is then
# told over AT-SPI. Its figures come out with ids ending in ".a11y".
#   bench/editor/xvfb.sh path/to/bench_editor
# Needs Xvfb, xauth, dbus-run-session and at-spi2-core (tools/setup.sh --test
# installs them).
set -euo pipefail

program=$(realpath "${1:?usage: xvfb.sh path/to/bench_editor}")
shift
launcher=$(find /usr/libexec /usr/lib -name at-spi-bus-launcher -type f 2>/dev/null | head -n 1)
for tool in Xvfb xauth dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "xvfb.sh: $tool is missing" >&2; exit 1; }
done
[[ -n $launcher ]] || { echo "xvfb.sh: at-spi-bus-launcher (at-spi2-core) is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ulmeno-xvfb.XXXXXX")
x_server_pid=
cleanup() {
    [[ -z $x_server_pid ]] || { kill "$x_server_pid" 2>/dev/null && wait "$x_server_pid" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../../tools/xserver.sh"
start_x_server "$work" || exit 1

# A session bus of its own, the accessibility bus launched on it, and the
# program told that assistive technology is on.
cat >"$work/session.sh" <<SESSION
"$launcher" --launch-immediately &
launcher=\$!
sleep 1
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ULMENO_BENCH_A11Y=1 ULMENO_BENCH_ONLY_OPEN=1 "$program" "\$@"
status=\$?
kill \$launcher 2>/dev/null
exit \$status
SESSION
dbus-run-session -- bash "$work/session.sh" "$@"
