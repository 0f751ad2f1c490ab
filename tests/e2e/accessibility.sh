# SPDX-License-Identifier: GPL-3.0-or-later
# For the walks that read the program over AT-SPI, as a screen reader does
# (sourced, not run, after windows.sh): a python3 with pyatspi, and an
# accessibility bus of the walk's own on its session bus. The walk sets work
# and timeout_s first.

bus_launcher=/usr/libexec/at-spi-bus-launcher

# Sets python to a python3 that has pyatspi, or fails the walk.
find_python() {
    local candidate
    python=
    # Debian's pyatspi is for Debian's python3, which another python3 earlier
    # on the PATH may not see.
    for candidate in python3 /usr/bin/python3; do
        if command -v "$candidate" >/dev/null && "$candidate" -c 'import pyatspi' 2>/dev/null; then
            python=$candidate
            return 0
        fi
    done
    fail "no python3 with pyatspi (tools/setup.sh --test installs python3-pyatspi)"
}

# Starts the accessibility bus and waits until it answers; bus_pid leads its
# process group, for the walk to end with whatever the bus started. It names
# itself on the session bus (org.a11y.Bus) and on the X root window; the bus
# starts the registry when the first one asks for it.
start_accessibility_bus() {
    local address i
    setsid "$bus_launcher" --launch-immediately >"$work/a11y-bus.log" 2>&1 &
    bus_pid=$!
    for ((i = 0; i < timeout_s * 10; i++)); do
        address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2>/dev/null) && [[ "$address" == *unix:* ]] && return 0
        kill -0 "$bus_pid" 2>/dev/null || fail "at-spi-bus-launcher ended: $(cat "$work/a11y-bus.log")"
        sleep 0.1
    done
    fail "no accessibility bus within ${timeout_s}s: $(cat "$work/a11y-bus.log")"
}
