# SPDX-License-Identifier: GPL-3.0-or-later
# For the walks (sourced, not run): finding and awaiting the program's
# windows on the X server, and pressing keys. Each wait is bounded by
# $timeout_s seconds and ends the walk with the caller's fail() when it runs out.

# The visible window whose title is exactly $1; waits for it.
window() {
    local title=$1 id
    id=$(timeout "$timeout_s" xdotool search --sync --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1) ||
        fail "no window \"$title\" within ${timeout_s}s"
    [[ -n "$id" ]] || fail "no window \"$title\" within ${timeout_s}s"
    echo "$id"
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
