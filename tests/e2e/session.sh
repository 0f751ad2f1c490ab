# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the walks, with the walk's name: a folder of the walk's own with
# a home in it, removed at the end with everything the walk started. A walk
# adds the processes it starts to pids; the program, gio and the
# accessibility bus (app_pid, launcher_pid, bus_pid) each lead a process
# group of their own, which goes with whatever they started.
work=$(mktemp -d "${TMPDIR:-/tmp}/ulmeno-$1.XXXXXX")
pids=()
cleanup() {
    local status=$? n leader
    set +e # a killed helper's status is no failure of the walk
    for leader in "${app_pid:-}" "${launcher_pid:-}" "${bus_pid:-}"; do
        [[ -z "$leader" ]] || kill -- "-$leader" 2>/dev/null
    done
    for ((n = ${#pids[@]} - 1; n >= 0; n--)); do
        kill "${pids[n]}" 2>/dev/null && wait "${pids[n]}" 2>/dev/null
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# The X server, the window manager and the program keep their files in the
# walk's folder, not in the user's home.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"
