#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks Ulmeno's Debian package as a distribution would, then installs it on
# a fresh, minimal Debian 12 (bookworm) root and starts it the way a desktop's
# application menu does:
#   tools/check-package.sh [path/to/ulmeno_<version>_amd64.deb]
# First lintian, appstreamcli and desktop-file-validate judge the package's
# files: any error or warning fails, unless the package's lintian overrides
# name it with a comment saying why. Then, in the new root: the package's
# Depends bring everything the program needs, its menu entry and icons land
# where desktops look, `man ulmeno` shows the manual in English and (in a
# Polish locale) in Polish, the entry's Exec line opens the Start window, and
# a text file opened with the entry (`gio launch`, as a file manager's "Open
# with" does) shows in the editor, read back over AT-SPI by the walk
# tests/e2e/openwith.sh run inside the root.
# Needs root (debootstrap, chroot, mount) and the Debian mirror the host's apt
# uses; takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

say()  { printf '==> %s\n' "$*"; }
ok()   { printf '    ok: %s\n' "$*"; }
failures=0
fail() { printf '    FAIL: %s\n' "$*"; failures=$((failures + 1)); }
die()  { printf 'check-package: %s\n' "$*" >&2; exit 1; }

[[ $(id -u) == 0 ]] || die "run as root (debootstrap and chroot need it)"

deb=${1:-}
if [[ -z $deb ]]; then
    shopt -s nullglob
    debs=(build-release/ulmeno_*_amd64.deb)
    shopt -u nullglob
    if ((${#debs[@]} == 0)); then
        say "no package yet: building it with tools/package.sh"
        tools/package.sh
        debs=(build-release/ulmeno_*_amd64.deb)
    fi
    deb=${debs[-1]}
fi
[[ -f $deb ]] || die "no such package: $deb"
deb=$(realpath "$deb")

host_tools=()
command -v debootstrap >/dev/null || host_tools+=(debootstrap)
command -v desktop-file-validate >/dev/null || host_tools+=(desktop-file-utils)
command -v lintian >/dev/null || host_tools+=(lintian)
command -v appstreamcli >/dev/null || host_tools+=(appstream)
if ((${#host_tools[@]})); then
    say "installing on this machine: ${host_tools[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${host_tools[@]}" >/dev/null
fi

# The menu entry and the software centre's metadata share this id.
app_id=io.github.ulmeno.Ulmeno

# Every "URI SUITE COMPONENTS..." apt on this machine reads, from one-line
# lists and from deb822 .sources files alike.
host_sources() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] || continue
        sed 's/#.*//' "$f" | awk '$1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
            line = $i " " $(i + 1)
            for (j = i + 2; j <= NF; j++) line = line " " $j
            print line }'
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] || continue
        awk 'function flush(   n, m, a, b, U, S) {
                 if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                     n = split(uris, U, " "); m = split(suites, S, " ")
                     for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print U[a], S[b], comps
                 }
                 types = uris = suites = comps = enabled = ""
             }
             /^#/ { next }
             /^[ \t]*$/ { flush(); next }
             /^[ \t]/ { next }
             { key = tolower($1); sub(/:$/, "", key)
               val = $0; sub(/^[^:]*:[ \t]*/, "", val)
               if (key == "types") types = val
               else if (key == "uris") uris = val
               else if (key == "suites") suites = val
               else if (key == "components") comps = val
               else if (key == "enabled") enabled = tolower(val) }
             END { flush() }' "$f"
    done
}
mapfile -t bookworm_sources < <(host_sources | awk '$2 ~ /^bookworm(-updates|-security|\/updates)?$/')
mirror=$(printf '%s\n' "${bookworm_sources[@]}" | awk '$2 == "bookworm" { print $1; exit }')
[[ -n $mirror ]] || die "the host's apt has no bookworm source to bootstrap from"

work=$(mktemp -d /var/tmp/pkgcheck.XXXXXX)
root=$work/root
unpacked=$work/unpacked
mounted=()
app_pid=
xvfb_pid=

# Ends whatever still runs inside the new root (only this script starts
# anything there), unmounts, and removes the root unless something is still
# mounted below it.
cleanup() {
    set +e
    local pid i
    for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
    for pid in /proc/[0-9]*; do
        [[ $(readlink "$pid/root" 2>/dev/null) == "$root" ]] && kill -9 "${pid#/proc/}" 2>/dev/null
    done
    wait 2>/dev/null
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
    done
    if findmnt -rno TARGET | grep -q "^$root"; then
        echo "check-package: still mounted below $root; left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
                DEBIAN_FRONTEND=noninteractive "$@"; }

say "checking $(basename "$deb") as a distribution would"
dpkg-deb -x "$deb" "$unpacked"
lintian_log=$work/lintian.log
lintian_status=0
lintian --fail-on error,warning --show-overrides --display-info "$deb" >"$work/lintian.out" 2>&1 \
    || lintian_status=$?
# Run as root it only says that it would rather not be.
grep -v '^running with root privileges' "$work/lintian.out" >"$lintian_log" || true
tags=$(grep -E '^[EW]: ' "$lintian_log" || true)
if ((lintian_status == 0)) && [[ -z $tags ]]; then
    ok "lintian: no error and no warning ($(grep -c '^[IPNXO]: ' "$lintian_log" || true) note(s) below)"
else
    fail "lintian (exit status $lintian_status):"$'\n'"$tags"
fi
if [[ -s $lintian_log ]]; then sed 's/^/      | /' "$lintian_log"; fi
# An override must say why, in a comment right above it.
overrides=$unpacked/usr/share/lintian/overrides/ulmeno
if [[ -f $overrides ]]; then
    unexplained=$(awk '/^[[:space:]]*$/ { why = 0; next }
                       /^[[:space:]]*#/ { why = 1; next }
                       !why { print } { why = 0 }' "$overrides")
    if [[ -z $unexplained ]]; then ok "every lintian override says why"
    else fail "lintian overrides without a comment saying why:"$'\n'"$unexplained"; fi
fi
# Infos fail too (say, a missing content rating); pedantic hints are listed.
if validation=$(appstreamcli validate-tree --no-net --strict --pedantic "$unpacked" 2>&1); then
    ok "appstreamcli validate-tree accepts usr/share/metainfo/$app_id.metainfo.xml"
else
    fail "appstreamcli validate-tree:"
fi
sed 's/^/      | /' <<<"$validation"
[[ -f $unpacked/usr/share/metainfo/$app_id.metainfo.xml ]] \
    || fail "no usr/share/metainfo/$app_id.metainfo.xml"

say "bootstrapping a minimal bookworm root from $mirror"
include=
[[ $mirror == https:* ]] && include=--include=ca-certificates
if ! debootstrap --variant=minbase $include bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    die "debootstrap failed"
fi
ok "bookworm root in $root"

printf 'deb %s\n' "${bookworm_sources[@]}" >"$root/etc/apt/sources.list"
# Nothing installed here may start a service.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc"
mounted+=("$root/proc")
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mounted+=("$root/dev/shm")

say "installing $(basename "$deb") with apt (Depends only, no Recommends)"
cp "$deb" "$root/tmp/"
chmod 644 "$root/tmp/$(basename "$deb")"
in_root apt-get update -q >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; die "apt-get update failed"; }
# Recommends stay out, so a run-time need declared only as a
# recommendation shows up as a failure below.
if in_root sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$(basename "$deb")" \
        >>"$work/apt.log" 2>&1; then
    ok "apt installed ulmeno and its dependencies ($(in_root dpkg-query -W -f="\${Version}" ulmeno))"
else
    tail -n 30 "$work/apt.log"
    die "apt-get install of the package failed"
fi

# The sound and printing module is loaded only on first use: check it too.
module=$(cd "$root" && find usr/lib -path '*/ulmeno/libulmeno_devices.so' -print -quit)
[[ -n $module ]] || fail "the sound and printing module is not installed"
for binary in /usr/bin/ulmeno ${module:+"/$module"}; do
    missing_libs=$(in_root ldd "$binary" | grep 'not found' || true)
    if [[ -z $missing_libs ]]; then ok "every shared library of $binary is present"
    else fail "libraries missing after install for $binary:"$'\n'"$missing_libs"; fi
done

say "checking what a desktop finds"
entry=$root/usr/share/applications/$app_id.desktop
if [[ -f $entry ]]; then
    ok "menu entry /usr/share/applications/$app_id.desktop"
    if validation=$(desktop-file-validate "$entry" 2>&1) && [[ -z $validation ]]; then
        ok "desktop-file-validate accepts it"
    else
        fail "desktop-file-validate: $validation"
    fi
else
    fail "no /usr/share/applications/$app_id.desktop"
    exit 1
fi
entry_key() { sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$entry" | head -n 1; }
icon=$(entry_key Icon)
exec_line=$(entry_key Exec)
[[ -n $exec_line ]] || { fail "the entry has no Exec line"; exit 1; }

# Icon=name resolves through the hicolor theme; a PNG must have the size
# its directory claims, or the desktop scales a wrong one.
icons_found=0
for png in "$root"/usr/share/icons/hicolor/*x*/apps/"$icon".png; do
    [[ -f $png ]] || continue
    dir=$(basename "$(dirname "$(dirname "$png")")")
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    size="$((((w1 * 256 + w2) * 256 + w3) * 256 + w4))x$((((h1 * 256 + h2) * 256 + h3) * 256 + h4))"
    if [[ $size == "$dir" ]]; then ok "icon ${png#"$root"} ($size)"
    else fail "icon ${png#"$root"} is $size"; fi
    icons_found=$((icons_found + 1))
done
if [[ -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg ]]; then
    ok "icon /usr/share/icons/hicolor/scalable/apps/$icon.svg"
    icons_found=$((icons_found + 1))
fi
((icons_found > 0)) || fail "no icon named \"$icon\" in /usr/share/icons/hicolor"
[[ -f $root/usr/share/icons/hicolor/48x48/apps/$icon.png ]] \
    || fail "no 48x48 icon (the size every theme falls back to)"

# The Exec line as a launcher runs it: field codes dropped (a menu passes no
# files), the program looked up in PATH, in the user's home.
command_line=$(sed -E 's/(^|[[:space:]])%[fFuUdDnNickvm]([[:space:]]|$)/ /g; s/%%/%/g' <<<"$exec_line")
program=$(awk '{ print $1 }' <<<"$command_line")
if in_root sh -c "command -v $program" >/dev/null; then ok "Exec=$exec_line: $program is on PATH"
else fail "Exec=$exec_line: $program is not on PATH"; fi

say "reading the manual with man-db, in English and in Polish"
if in_root apt-get install -y -q --no-install-recommends man-db locales >>"$work/apt.log" 2>&1; then
    sed -i 's/^# *\(pl_PL.UTF-8 UTF-8\)/\1/' "$root/etc/locale.gen"
    in_root locale-gen >>"$work/apt.log" 2>&1 || fail "locale-gen failed for pl_PL.UTF-8"
    # Checks what `man ulmeno` shows in the given locale: the page it finds,
    # its first heading and its NAME line, and that groff had nothing to say.
    check_manual() {
        local lang=$1 page=$2 heading=$3 name_line=$4 found shown warnings
        local man_env=(/usr/bin/env -i PATH=/usr/bin:/bin LANG="$lang" MANWIDTH=80 MANPAGER=cat)
        found=$(chroot "$root" "${man_env[@]}" man -w ulmeno 2>&1 || true)
        if [[ $found == "$page" ]]; then ok "LANG=$lang: man ulmeno finds $page"
        else fail "LANG=$lang: man ulmeno finds \"$found\", not $page"; fi
        shown=$(chroot "$root" "${man_env[@]}" man ulmeno 2>/dev/null || true)
        if grep -qx "$heading" <<<"$shown" && grep -qF "$name_line" <<<"$shown"; then
            ok "LANG=$lang: it shows $heading and \"$name_line\""
        else
            fail "LANG=$lang: man ulmeno does not show $heading and \"$name_line\":"$'\n'"$(head -n 8 <<<"$shown")"
        fi
        warnings=$(chroot "$root" "${man_env[@]}" man --warnings ulmeno 2>&1 >/dev/null || true)
        if [[ -z $warnings ]]; then ok "LANG=$lang: groff renders it without a warning"
        else fail "LANG=$lang: groff: $warnings"; fi
    }
    check_manual C.UTF-8 /usr/share/man/man1/ulmeno.1.gz NAME \
        "ulmeno - a small desktop for one user, in Polish"
    check_manual pl_PL.UTF-8 /usr/share/man/pl/man1/ulmeno.1.gz NAZWA \
        "ulmeno - mały pulpit dla jednego użytkownika, po polsku"
else
    tail -n 20 "$work/apt.log"
    fail "man-db and locales could not be installed in the root"
fi

in_root useradd -m -s /bin/sh desk
uid=$(in_root id -u desk)
gid=$(in_root id -g desk)
install -d -m 700 -o "$uid" -g "$gid" "$root/run/user/$uid"

# Starts the entry's command as the user, with the extra environment given;
# sets app_pid and the log's path.
launch() {
    local log=$1; shift
    chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME=/home/desk USER=desk LOGNAME=desk \
        SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="/run/user/$uid" "$@" \
        /bin/sh -c "cd \"\$HOME\" && exec $command_line" >"$log" 2>&1 &
    app_pid=$!
}
fatal_pattern='[Ff]atal|error while loading shared libraries|cannot open shared object|Could not (load|find) the Qt platform plugin|Aborted|Segmentation fault|core dumped'
# The program must still run, be /usr/bin's, and have said nothing fatal.
check_running() {
    local label=$1 log=$2
    if kill -0 "$app_pid" 2>/dev/null && [[ $(readlink "/proc/$app_pid/exe") == "$root/usr/bin/$program" ]]; then
        ok "$label: $program is running (pid $app_pid)"
    else
        wait "$app_pid" 2>/dev/null && status=0 || status=$?
        fail "$label: $program is not running (exit status $status)"
    fi
    if grep -Eq "$fatal_pattern" "$log"; then fail "$label: fatal message: $(grep -E "$fatal_pattern" "$log" | head -n 3)"
    else ok "$label: no fatal message"; fi
    if [[ -s $log ]]; then sed 's/^/      | /' "$log" | head -n 20; fi
}
stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

say "starting \"$command_line\" with QT_QPA_PLATFORM=offscreen"
launch "$work/offscreen.log" QT_QPA_PLATFORM=offscreen
sleep 5
check_running offscreen "$work/offscreen.log"
stop_app

# The offscreen platform proves the libraries and plug-ins load; a real X
# server proves the window system plug-in works and the Start window opens.
say "installing xvfb and xdotool in the root, to start it on a real X server"
if in_root apt-get install -y -q --no-install-recommends xvfb xdotool >>"$work/apt.log" 2>&1; then
    mkdir -m 1777 "$root/tmp/.X11-unix"
    chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin \
        Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.2; done
    if [[ -s $work/display ]]; then
        display=:$(head -n 1 "$work/display")
        ok "Xvfb on $display"
        launch "$work/x11.log" DISPLAY="$display"
        x() { chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i DISPLAY="$display" "$@"; }
        start_window=
        for _ in $(seq 30); do
            start_window=$(x xdotool search --onlyvisible --name '^Start$' 2>/dev/null | head -n 1) && [[ -n $start_window ]] && break
            sleep 0.5
        done
        if [[ -n $start_window ]]; then
            ok "window \"$(x xdotool getwindowname "$start_window")\" is shown (id $start_window)"
        else
            fail "no visible window titled \"Start\" within 15 s"
        fi
        titles=$(x xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do
                     x xdotool getwindowname "$w"; done | sort -u | paste -sd, - || true)
        printf '      visible windows: %s\n' "${titles:-none}"
        check_running X11 "$work/x11.log"
        stop_app
    else
        fail "Xvfb did not start: $(head -n 5 "$work/xvfb.log")"
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
else
    say "xvfb is not installable here; the offscreen run stands alone"
fi

# The walk of tests/e2e, run in the root on the installed program and entry,
# as the user: its own X server, session bus and accessibility bus.
say "opening a text file with the installed menu entry (gio launch) on Xvfb, read back over AT-SPI"
if in_root apt-get install -y -q --no-install-recommends xvfb xauth openbox xdotool x11-utils libglib2.0-bin \
        dbus-daemon dbus-bin at-spi2-core python3-pyatspi >>"$work/apt.log" 2>&1; then
    walk=$root/tmp/ulmeno-walk
    mkdir -p "$walk/tests/e2e" "$walk/tools"
    cp tests/e2e/{openwith.sh,openwith.py,atspi.py,windows.sh,accessibility.sh,session.sh,session-bus.conf} "$walk/tests/e2e/"
    cp tools/xserver.sh "$walk/tools/"
    chmod -R a+rX "$walk"
    [[ -d $root/tmp/.X11-unix ]] || mkdir -m 1777 "$root/tmp/.X11-unix"
    # A first start in a fresh root (fonts looked at afresh) may take a while.
    if chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME=/home/desk USER=desk LOGNAME=desk SHELL=/bin/sh \
            PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 ULMENO_ATSPI_TIMEOUT=60 \
            bash /tmp/ulmeno-walk/tests/e2e/openwith.sh "/usr/bin/$program" "/usr/share/applications/$app_id.desktop" \
            >"$work/openwith.log" 2>&1; then
        ok "the editor shows the file: $(grep -m1 '^first line read over AT-SPI' "$work/openwith.log")"
    else
        fail "opening a file with the menu entry:"
        sed 's/^/      | /' "$work/openwith.log" | tail -n 30
    fi
else
    tail -n 20 "$work/apt.log"
    fail "the X server, gio and the accessibility bus could not be installed in the root"
fi

if ((failures)); then
    say "$failures check(s) failed"
    exit 1
fi
say "all checks passed"
