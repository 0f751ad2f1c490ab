#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Walks Ulmeno as a user does, on a real X server with a window manager, with
# real X input only: Start, the desktop, each program opened from the menu with
# the keyboard and closed again, a text typed and saved in the editor (the file
# checked byte for byte), and Start closed with nothing left running.
#
#   tests/e2e/walk.sh path/to/ulmeno
#
# It runs on a session bus of its own (dbus-run-session; nothing on it is
# started on demand) and without an accessibility bus, which it does not need:
# the machine's buses, or the lack of them, change nothing in it.
#
# ULMENO_GALLERY=<folder> keeps a picture of each window, frame included.
# QT_SCALE_FACTOR is handed to the program; the screen grows with it.
# ULMENO_WALK_TIMEOUT (seconds, default 20) bounds every wait.
set -euo pipefail
export LC_ALL=C.UTF-8 # xdotool reads the typed text in the locale's encoding

app=$(realpath "${1:?usage: walk.sh path/to/ulmeno}")
timeout_s=${ULMENO_WALK_TIMEOUT:-20}
scale=${QT_SCALE_FACTOR:-1}
step="starting"

walk_name=walk
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"

missing=()
for tool in Xvfb xauth openbox xdotool xwininfo xprop import compare iconv cmp dbus-run-session dbus-daemon; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
((${#missing[@]} == 0)) || fail "missing tools: ${missing[*]} (tools/setup.sh --test installs them)"
[[ -x "$app" ]] || fail "no program at $app"

# Once more on the walk's own session bus, which ends with it.
if [[ "${ULMENO_WALK_ON_OWN_BUS:-}" != yes ]]; then
    bus_config=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/session-bus.conf
    ULMENO_WALK_ON_OWN_BUS=yes exec dbus-run-session --config-file="$bus_config" -- bash "${BASH_SOURCE[0]}" "$app"
fi
unset ULMENO_WALK_ON_OWN_BUS AT_SPI_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON

source "$(dirname "${BASH_SOURCE[0]}")/session.sh" walk

gallery=${ULMENO_GALLERY:-$work/gallery}
mkdir -p "$gallery"

# --- the X server and the window manager -------------------------------------

step="X server"
read -r width height < <(awk -v s="$scale" 'BEGIN { printf "%d %d\n", 1280 * s, 1024 * s }')
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/xserver.sh"
start_x_server "$work" "${width}x${height}" "$timeout_s" || fail "the X server did not start"
pids+=("$x_server_pid")

step="window manager"
start_window_manager "$work" "$timeout_s" || fail "the window manager did not start"
pids+=("$window_manager_pid")

# --- helpers -------------------------------------------------------------------

# The window manager's frame around client window $1: its ancestor just below the root.
frame() {
    local id=$1 parent root
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    while :; do
        parent=$(xwininfo -children -id "$id" | awk '/Parent window id:/ { print $4 }')
        [[ -z "$parent" || $((parent)) == $((root)) ]] && break
        id=$parent
    done
    echo "$id"
}

# Keeps a picture of window $1 with its frame as $2.png, cut from the screen so
# that open menus show too. Taken once the program has drawn: two pictures in
# a row must agree.
shot() {
    local id=$1 name=$2 area
    area=$(xwininfo -id "$(frame "$id")" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { printf "%dx%d+%d+%d", w, h, x, y }')
    for ((i = 0; i < 50; i++)); do
        sleep 0.1
        import -silent -window root -crop "$area" +repage "$work/a.png" 2>/dev/null || continue
        sleep 0.1
        import -silent -window root -crop "$area" +repage "$gallery/$name.png" 2>/dev/null || continue
        [[ "$(compare -metric AE "$work/a.png" "$gallery/$name.png" null: 2>&1 || true)" == 0 ]] && return 0
    done
    [[ -s "$gallery/$name.png" ]] || fail "no picture of window $name"
}

# Types text $1, of letters on the keyboard map only. xdotool would lend a
# letter missing from it (a Polish one) a spare key for the moment it is
# pressed, and the program, reading the changed map afterwards, loses some of
# them: Polish letters are left to the editor's own tests.
write() { xdotool type --delay 40 "$1"; }

# Opens an item of the desktop's menu: F10 opens "Menu", then arrow keys.
from_menu() {
    keys F10
    sleep 0.3 # the popup has to be up before it can take the arrows
    keys "$@"
}

# --- the walk ------------------------------------------------------------------

step="Start"
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
# Ulmeno starts in a folder of its own, with a few files for the explorer to show.
mkdir "$work/Dokumenty"
cd "$work/Dokumenty"
printf 'chleb\r\nmleko\r\n' >zakupy.txt
printf 'Ulmeno\r\n' >notatki.txt
mkdir Listy Rachunki
# The program runs as a Polish user sees it (numbers, Qt's own texts), in a
# pl_PL locale made for the walk alone; the machine's locales stay as they are.
language=(LC_ALL=C.UTF-8)
if mkdir -p "$work/locale" && localedef -i pl_PL -f UTF-8 "$work/locale/pl_PL.UTF-8" >/dev/null 2>&1; then
    language=(LC_ALL=pl_PL.UTF-8 LOCPATH="$work/locale")
fi
setsid env "${language[@]}" "$app" >"$work/ulmeno.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
start=$(window Start)
focused "$start" Start
shot "$start" start

step="the desktop (Alt+S on Start)"
keys alt+s
desktop=$(window Ulmeno)
focused "$desktop" Ulmeno
shot "$desktop" desktop

step="Menu › Explorator plików (F10, Down, Return)"
from_menu Down Return
explorer=$(window "Explorator plików")
focused "$explorer" "Explorator plików"
shot "$explorer" explorer
step="closing Explorator plików (Alt+F4)"
keys alt+F4
gone "Explorator plików"
focused "$desktop" Ulmeno

step="Menu › Programy › edytor tekstu (F10, Down, Down, Right, Return)"
from_menu Down Down Right Return
editor=$(window "Pelmix  BezNazwy00")
focused "$editor" "Pelmix  BezNazwy00"
step="typing in the editor"
write "Pierwszy wiersz, ASCII."
keys Return
write "Drugi: 1250 {~}"
shot "$editor" editor
step="Plik › Zapisz in the editor (Alt+P, Z)"
keys alt+p z
ask=$(window Zapisz)
focused "$ask" Zapisz
shot "$ask" editor-save
saved=$work/Dokumenty/zapis.txt
write "$saved"
keys Return
gone Zapisz
window "Pelmix $saved" >/dev/null
step="the saved file"
[[ -f "$saved" ]] || fail "the editor wrote no file $saved"
printf 'Pierwszy wiersz, ASCII.\r\nDrugi: 1250 {~}\r\n' | iconv -f UTF-8 -t CP1250 >"$work/expected"
cmp -s "$work/expected" "$saved" ||
    fail "$saved differs from what was typed: expected $(od -An -tx1 "$work/expected" | tr -s ' \n' ' '), got $(od -An -tx1 "$saved" | tr -s ' \n' ' ')"
step="Plik › Otworz in the editor (Alt+P, O)"
keys alt+p o
opening=$(window "Otwórz plik")
focused "$opening" "Otwórz plik"
# The file list takes the focus on its first file; Down selects the second.
step="zakupy.txt picked in the file list (Tab, Tab, Down) and OK (Tab, Return)"
keys Tab Tab Down
shot "$opening" open
keys Tab Return
gone "Otwórz plik"
opened=$work/Dokumenty/zakupy.txt
window "Pelmix $opened" >/dev/null
focused "$editor" "Pelmix $opened"
step="Plik › Koniec in the editor (Alt+P, K)"
keys alt+p k
gone "Pelmix $opened"
focused "$desktop" Ulmeno

step="Menu › Programy › kalkulator (F10, Down, Down, Right, Down, Return)"
from_menu Down Down Right Down
shot "$desktop" desktop-menu
keys Return
calculator=$(window "Program matematyczny")
focused "$calculator" "Program matematyczny"
# 7 / 2; the labels cannot be read through X, so the result is only pictured.
step="a division in the calculator"
keys ctrl+a 7 Tab ctrl+a 2 Tab Down Down Down alt+s
shot "$calculator" calculator
step="closing the calculator (Alt+F4)"
keys alt+F4
gone "Program matematyczny"
focused "$desktop" Ulmeno

step="Menu › Gry › Piłka (F10, Down, Down, Down, Right, Return)"
from_menu Down Down Down Right Return
ball=$(window Ping-pong)
focused "$ball" Ping-pong
step="the ball (Alt+S, then Alt+P)"
keys alt+s
sleep 0.5 # let it fly a little before it is stopped
keys alt+p
shot "$ball" pingpong
step="closing Ping-pong (Alt+F4)"
keys alt+F4
gone Ping-pong
focused "$desktop" Ulmeno

step="closing the desktop (Alt+F4)"
keys alt+F4
gone Ulmeno
focused "$start" Start

step="closing Start (Alt+F4)"
keys alt+F4
timeout 5 tail --pid="$app_pid" -f /dev/null || fail "Ulmeno (pid $app_pid) still running 5 s after Start was closed"
status=0
wait "$app_pid" || status=$?
((status == 0)) || fail "Ulmeno exited with status $status: $(cat "$work/ulmeno.log")"
left=$(pgrep -s "$app_pid" || true)
[[ -z "$left" ]] || fail "processes left behind by Ulmeno: $(ps -o pid=,args= -p "${left//$'\n'/,}")"

echo "walk done; pictures in $gallery"
