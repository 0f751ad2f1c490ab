#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A text file opened with Ulmeno as a desktop opens it: `gio launch` of the
# menu entry the package installs (packaging/io.github.ulmeno.Ulmeno.desktop,
# whose Exec line takes the files) with the file, on a real X server. The
# editor must come up alone, titled "Pelmix " and the file's path, its first
# line must read back over AT-SPI as a screen reader reads it, and Plik ›
# Koniec must end the program.
#
#   tests/e2e/openwith.sh path/to/ulmeno [path/to/io.github.ulmeno.Ulmeno.desktop]
#
# The entry is the source's unless another is given (tools/check-package.sh
# gives the installed one); its "ulmeno" is the given program, first on the
# PATH. It runs on a
# session bus of its own (dbus-run-session) with an accessibility bus of its
# own on it. ULMENO_ATSPI_TIMEOUT (seconds, default 20) bounds every wait.
set -euo pipefail
export LC_ALL=C.UTF-8

app=$(realpath "${1:?usage: openwith.sh path/to/ulmeno}")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
entry=$(realpath "${2:-$here/../../packaging/io.github.ulmeno.Ulmeno.desktop}")
timeout_s=${ULMENO_ATSPI_TIMEOUT:-20}
step="starting"

walk_name=openwith
source "$here/windows.sh"
source "$here/accessibility.sh"

missing=()
for tool in Xvfb xauth openbox xdotool xprop gio dbus-run-session dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -x "$bus_launcher" ]] || missing+=("$bus_launcher")
((${#missing[@]} == 0)) || fail "missing tools: ${missing[*]} (tools/setup.sh --test installs them)"
[[ -x "$app" ]] || fail "no program at $app"
find_python

# Once more on a session bus of our own, which ends with the test.
if [[ "${ULMENO_OPENWITH_ON_OWN_BUS:-}" != yes ]]; then
    ULMENO_OPENWITH_ON_OWN_BUS=yes exec dbus-run-session --config-file="$here/session-bus.conf" -- \
        bash "${BASH_SOURCE[0]}" "$app" "$entry"
fi
unset ULMENO_OPENWITH_ON_OWN_BUS AT_SPI_BUS_ADDRESS

source "$here/session.sh" openwith
export XDG_RUNTIME_DIR=$work

step="X server"
source "$here/../../tools/xserver.sh"
start_x_server "$work" 1280x1024 "$timeout_s" || fail "the X server did not start"
pids+=("$x_server_pid")

step="window manager"
start_window_manager "$work" "$timeout_s" || fail "the window manager did not start"
pids+=("$window_manager_pid")

step="accessibility bus"
start_accessibility_bus

# --- the file, opened from the menu entry ---------------------------------------

step="gio launch of the menu entry"
first_line="Zażółć gęślą jaźń"
mkdir "$work/Dokumenty" "$work/bin"
file="$work/Dokumenty/notatki z zebrania.txt"
printf '%s\r\ndruga linia\r\n' "$first_line" >"$file"
ln -s "$app" "$work/bin/ulmeno"
grep -qx 'Exec=ulmeno %F' "$entry" || fail "the entry's Exec line does not take files: $(grep '^Exec=' "$entry")"
export PATH=$work/bin:$PATH QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
cd "$work"
setsid gio launch "$entry" "$file" >"$work/ulmeno.log" 2>&1 &
launcher_pid=$!
app_pid=$launcher_pid # until the window names the program's own, so that a failure shows the log

step="the editor with the file"
editor=$(window "Pelmix $file")
app_pid=$(xdotool getwindowpid "$editor")
[[ "$(readlink "/proc/$app_pid/exe")" == "$app" ]] || fail "window \"Pelmix $file\" is not the program's"
focused "$editor" "Pelmix $file"
for title in Start Ulmeno; do
    ! xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 || fail "window \"$title\" is open too"
done

step="AT-SPI"
"$python" "$here/openwith.py" --timeout "$timeout_s" --first-line "$first_line" 2>"$work/atspi.err" || {
    step="AT-SPI: $(sed -n 's/^FAIL \[\(.*\)\]: .*/\1/p' "$work/atspi.err" | tail -n1)"
    fail "$(sed 's/^FAIL \[.*\]: //' "$work/atspi.err")"
}
cat "$work/atspi.err"

step="Plik › Koniec (Alt+P, K) ends the program"
keys alt+p k
gone "Pelmix $file"
for ((i = 0; i < timeout_s * 10; i++)); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
! kill -0 "$app_pid" 2>/dev/null || fail "the program still runs after its editor was left"

echo "Open-with test done"
