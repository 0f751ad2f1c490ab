# SPDX-License-Identifier: GPL-3.0-or-later
# A private X server for the scripts that need a real one; sourced, not run:
#   source tools/xserver.sh
#   start_x_server FOLDER [WIDTHxHEIGHT] [SECONDS]   (1280x1024, 20)
#   start_window_manager FOLDER [SECONDS]            (openbox, once the server is up)
# start_x_server starts Xvfb on a free display that only holders of a fresh
# cookie (kept in FOLDER/Xauthority) may use, waits until it takes clients,
# and exports DISPLAY and XAUTHORITY; x_server_pid is its process, and
# window_manager_pid openbox's, for the caller to end. Each prints why on
# stderr, ends what it started and returns 1 when its program does not come up.

start_x_server() {
    local folder=$1 geometry=${2:-1280x1024} seconds=${3:-20} cookie displayfd i
    export XAUTHORITY=$folder/Xauthority
    touch "$XAUTHORITY"
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    xauth -q -f "$XAUTHORITY" add :0 . "$cookie" # the server reads every cookie in the file
    # -displayfd picks a free display and tells us which once the server is ready.
    exec {displayfd}>"$folder/display"
    Xvfb -displayfd "$displayfd" -screen 0 "${geometry}x24" -nolisten tcp -auth "$XAUTHORITY" \
        >"$folder/xvfb.log" 2>&1 &
    x_server_pid=$!
    exec {displayfd}>&-
    for ((i = 0; i < seconds * 10; i++)); do
        [[ -s $folder/display ]] && break
        kill -0 "$x_server_pid" 2>/dev/null || { echo "Xvfb ended: $(cat "$folder/xvfb.log")" >&2; return 1; }
        sleep 0.1
    done
    if [[ ! -s $folder/display ]]; then
        echo "Xvfb gave no display within ${seconds} s" >&2
        kill "$x_server_pid" 2>/dev/null
        return 1
    fi
    export DISPLAY=:$(tr -d '\n' <"$folder/display")
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
}

start_window_manager() {
    local folder=$1 seconds=${2:-20} attempt i
    # Now and then openbox cannot open a display that has only just come up:
    # it is given a second and a third chance.
    for attempt in 1 2 3; do
        openbox --sm-disable >"$folder/openbox.log" 2>&1 &
        window_manager_pid=$!
        for ((i = 0; i < seconds * 10; i++)); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
            kill -0 "$window_manager_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$window_manager_pid" 2>/dev/null
    done
    echo "openbox did not start: $(cat "$folder/openbox.log")" >&2
    return 1
}
