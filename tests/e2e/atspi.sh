#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The editor's text as a screen reader meets it over AT-SPI: a Polish text is
# typed with real X keys, then atspi.py finds the text box in the
# accessibility tree, reads its text, caret and selection, moves them, edits
# the text and listens to what a typed key tells it; the editor's own
# "Plik › Zapisz" then shows that the edits are in the document, byte for byte.
#
#   tests/e2e/atspi.sh path/to/ulmeno
#
# It runs on a session bus of its own (dbus-run-session) with an accessibility
# bus of its own on it, on an X server with a Polish keyboard.
# ULMENO_ATSPI_TIMEOUT (seconds, default 20) bounds every wait.
set -euo pipefail
export LC_ALL=C.UTF-8 # xdotool reads the typed text in the locale's encoding

app=$(realpath "${1:?usage: atspi.sh path/to/ulmeno}")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
timeout_s=${ULMENO_ATSPI_TIMEOUT:-20}
step="starting"

walk_name=atspi
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"
source "$(dirname "${BASH_SOURCE[0]}")/accessibility.sh"

missing=()
for tool in Xvfb xauth openbox xdotool xprop setxkbmap import iconv cmp od dbus-run-session dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -x "$bus_launcher" ]] || missing+=("$bus_launcher")
((${#missing[@]} == 0)) || fail "missing tools: ${missing[*]} (tools/setup.sh --test installs them)"
[[ -x "$app" ]] || fail "no program at $app"
find_python

# Once more on a session bus of our own, which ends with the test.
if [[ "${ULMENO_ATSPI_ON_OWN_BUS:-}" != yes ]]; then
    ULMENO_ATSPI_ON_OWN_BUS=yes exec dbus-run-session --config-file="$here/session-bus.conf" -- \
        bash "${BASH_SOURCE[0]}" "$app"
fi
unset ULMENO_ATSPI_ON_OWN_BUS AT_SPI_BUS_ADDRESS

work=$(mktemp -d "${TMPDIR:-/tmp}/ulmeno-atspi.XXXXXX")
pids=()
cleanup() {
    local status=$? n
    set +e # a killed helper's status is no failure of the test
    # Ulmeno and the accessibility bus each lead a process group of their
    # own: what they started (the bus's daemon, the registry) goes with them.
    [[ -z "${app_pid:-}" ]] || kill -- "-$app_pid" 2>/dev/null
    [[ -z "${bus_pid:-}" ]] || kill -- "-$bus_pid" 2>/dev/null
    for ((n = ${#pids[@]} - 1; n >= 0; n--)); do
        kill "${pids[n]}" 2>/dev/null && wait "${pids[n]}" 2>/dev/null
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work
mkdir -p "$HOME"

# --- the X server, the window manager and the keyboard ------------------------

step="X server"
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/xserver.sh"
start_x_server "$work" 1280x1024 "$timeout_s" || fail "the X server did not start"
pids+=("$x_server_pid")

step="window manager"
start_window_manager "$work" "$timeout_s" || fail "the window manager did not start"
pids+=("$window_manager_pid")

step="Polish keyboard"
# Polish letters sit on the keyboard map (AltGr with a Latin letter), so
# xdotool presses the keys a Polish user does instead of lending a spare key
# to each letter, which the program may read after the map has changed back.
# Set once the window manager is connected: the server goes back to its own
# map whenever its last client leaves.
setxkbmap -layout pl || fail "setxkbmap could not set the Polish layout"
setxkbmap -query | grep -q '^layout: *pl$' || fail "the Polish layout did not stay: $(setxkbmap -query)"

# --- the accessibility bus -----------------------------------------------------

step="accessibility bus"
start_accessibility_bus

# --- helpers -------------------------------------------------------------------

write() { xdotool type --delay 40 "$1"; }

# --- the editor, opened and typed in as a user does ----------------------------

step="Start"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
mkdir "$work/Dokumenty"
cd "$work/Dokumenty"
language=(LC_ALL=C.UTF-8)
if mkdir -p "$work/locale" && localedef -i pl_PL -f UTF-8 "$work/locale/pl_PL.UTF-8" >/dev/null 2>&1; then
    language=(LC_ALL=pl_PL.UTF-8 LOCPATH="$work/locale")
fi
setsid env "${language[@]}" "$app" >"$work/ulmeno.log" 2>&1 &
app_pid=$!
start=$(window Start)
focused "$start" Start

step="the desktop (Alt+S on Start)"
keys alt+s
desktop=$(window Ulmeno)
focused "$desktop" Ulmeno

step="Menu › Programy › edytor tekstu (F10, Down, Down, Right, Return)"
keys F10
sleep 0.3 # the popup has to be up before it can take the arrows
keys Down Down Right Return
editor=$(window "Pelmix  BezNazwy00")
focused "$editor" "Pelmix  BezNazwy00"

step="typing a Polish text in the editor"
first_line="Zażółć gęślą"
second_line="jaźń"
write "$first_line"
keys Return
write "$second_line"

# --- the screen reader's part --------------------------------------------------

step="AT-SPI"
saved=$work/Dokumenty/zapis.txt
"$python" "$here/atspi.py" --timeout "$timeout_s" --typed "$first_line"$'\n'"$second_line" \
    --result "$work/result.txt" 2>"$work/atspi.err" || {
    step="AT-SPI: $(sed -n 's/^FAIL \[\(.*\)\]: .*/\1/p' "$work/atspi.err" | tail -n1)"
    fail "$(sed 's/^FAIL \[.*\]: //' "$work/atspi.err")"
}
cat "$work/atspi.err"

# --- the edits, in the document ------------------------------------------------

step="Plik › Zapisz in the editor (Alt+P, Z)"
focused "$editor" "Pelmix  BezNazwy00"
keys alt+p z
ask=$(window Zapisz)
focused "$ask" Zapisz
write "$saved"
keys Return
gone Zapisz
window "Pelmix $saved" >/dev/null

step="the saved file"
[[ -f "$saved" ]] || fail "the editor wrote no file $saved"
# The text as the screen reader last read it, its lines ending in CR LF as
# the document's do (a reader reads each break as an LF), and the line end
# the editor adds to the last line.
{ sed 's/$/\r/' "$work/result.txt" | head -c -1 && printf '\r\n'; } | iconv -f UTF-8 -t CP1250 >"$work/expected" ||
    fail "the text read over AT-SPI has letters outside code page 1250: $(od -An -c "$work/result.txt")"
cmp -s "$work/expected" "$saved" ||
    fail "$saved differs from the text read over AT-SPI: expected $(od -An -tx1 "$work/expected" | tr -s ' \n' ' '), got $(od -An -tx1 "$saved" | tr -s ' \n' ' ')"

step="Plik › Koniec in the editor (Alt+P, K)"
keys alt+p k
gone "Pelmix $saved"

echo "AT-SPI test done"
