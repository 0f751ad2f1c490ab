# SPDX-License-Identifier: GPL-3.0-or-later
# For the walks (sourced, not run): how a walk fails, finding and awaiting
# the program's windows on the X server, and pressing keys. The walk sets
# walk_name before and step, work, app_pid and timeout_s as it goes; each wait
# is bounded by $timeout_s seconds and fails the walk when it runs out.

# Ends the walk: what failed at which step, the program's last words, and a
# picture of the screen.
fail() {
    echo "FAIL [$step]: $*" >&2
    if [[ -n "${app_pid:-}" ]]; then
        echo "--- Ulmeno's output:" >&2
        tail -n 20 "$work/ulmeno.log" >&2
    fi
    if [[ -n "${DISPLAY:-}" ]]; then
        local picture=${TMPDIR:-/tmp}/ulmeno-$walk_name-failure.png
        import -silent -window root "$picture" 2>/dev/null && echo "--- the screen at the failure: $picture" >&2
    fi
    exit 1
}

# The visible window whose title is exactly $1; waits for it.
window() {
    local title=$1 id i shown
    # Asked again and again rather than with --sync: xdotool gives up with
    # BadWindow when a window it is looking at goes away meanwhile (a
    # progress window that was never shown, say).
    for ((i = 0; i < timeout_s * 10; i++)); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1) || true
        if [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    shown=$(xdotool search --onlyvisible --name . 2>/dev/null | while read -r id; do
        xdotool getwindowname "$id" 2>/dev/null || true
    done | paste -sd '|' -) || true
    fail "no window \"$title\" within ${timeout_s}s (shown: ${shown:-none})"
}

# Waits until the window manager has given window $1 the keyboard focus.
focused() {
    local id=$1 title=$2
    for ((i = 0; i < timeout_s * 10; i++)); do
        [[ "$(xdotool getactivewindow 2>/dev/null)" == "$id" ]] && return 0
        sleep 0.1
    done
    fail "window \"$title\" did not get the keyboard focus within ${timeout_s}s (active: $(xdotool getactivewindow getwindowname 2>&1))"
}

# Waits until no visible window is titled exactly $1.
gone() {
    local title=$1
    for ((i = 0; i < timeout_s * 10; i++)); do
        xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "window \"$title\" still open after ${timeout_s}s"
}

# Presses keys as a user would, one after another.
keys() { xdotool key --delay 60 "$@"; }
