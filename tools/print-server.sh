#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tests' own print server: a private CUPS scheduler whose single printer,
# its default, writes each printout as a PDF file into a folder
# (tools/print-backend.sh). It has no other device, listens only on a socket
# in its folder and reads no configuration of the machine's, so the tests that
# print through it reach neither the machine's print server nor a printer.
#
#   tools/print-server.sh start FOLDER QUEUE    (re)starts it, with an empty spool
#   tools/print-server.sh stop FOLDER           stops it
#
# CTest starts and stops it around the tests (tests/CMakeLists.txt). All it
# keeps is in FOLDER: configuration (etc/), spool/, cache/, state/, logs (log/),
# the socket cups.sock that clients reach with CUPS_SERVER=FOLDER/cups.sock, and
# out/, where the printouts land. It runs as the user who starts it; as root,
# the scheduler and the printer's backend run as root (no filter runs, so no
# other user needs to reach FOLDER).
set -euo pipefail

usage() { echo "usage: print-server.sh start FOLDER QUEUE | stop FOLDER" >&2; exit 2; }
fail() { echo "print-server: $*" >&2; exit 1; }

(($# >= 2)) || usage
action=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd -P)
socket=$dir/cups.sock
pidfile=$dir/server.pid
# Debian's places for the server's programs and data, read only.
cups_bin=/usr/lib/cups
cups_data=/usr/share/cups

# Run with the private server as the only one reachable.
client() { env -u PRINTER -u LPDEST CUPS_SERVER="$socket" CUPS_SERVERROOT="$dir/client" "$@"; }

# The process id of this folder's server, when it runs.
server_pid() {
    local pid
    [[ -s "$pidfile" ]] || return 1
    pid=$(<"$pidfile")
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    # Only a cupsd started with this folder's configuration is ours.
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF -- "-c $dir/etc/cupsd.conf " || return 1
    echo "$pid"
}

stop() {
    local pid
    if pid=$(server_pid); then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "print-server: cupsd $pid did not stop within 10 s; killed" >&2
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$pidfile" "$socket"
}

# A path as it stands in a URI: bytes other than these percent-encoded.
uri_path() {
    local LC_ALL=C path=$1 out="" char i
    for ((i = 0; i < ${#path}; i++)); do
        char=${path:i:1}
        case $char in
            [A-Za-z0-9/._~-]) out+=$char ;;
            *) printf -v char '%%%02X' "'$char"; out+=$char ;;
        esac
    done
    echo "$out"
}

start() {
    local queue=$1 cupsd uri pid out=$dir/out
    [[ "$queue" =~ ^[A-Za-z0-9_-]+$ ]] || fail "bad queue name: $queue"
    cupsd=$(PATH=$PATH:/usr/sbin:/sbin command -v cupsd) || fail "no cupsd (tools/setup.sh --test installs it)"
    for tool in lpadmin lpstat; do
        command -v "$tool" >/dev/null || fail "no $tool (tools/setup.sh --test installs it)"
    done
    # A socket's path has room for 107 bytes.
    ((${#socket} <= 107)) || fail "the folder's path is too long for a socket: $socket"

    stop
    rm -rf "$dir/etc" "$dir/bin" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/client" "$out"
    # Only its owner reaches the socket and the printouts.
    chmod 700 "$dir"
    mkdir -p "$dir/etc" "$dir/bin/backend" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/client" "$out"

    # Its programs: the system's, but its own devices, only one.
    for part in cgi-bin daemon driver filter monitor notifier; do
        ln -s "$cups_bin/$part" "$dir/bin/$part"
    done
    local mode=755
    # A backend only its owner may run: as root the server runs it as root.
    ((EUID != 0)) || mode=700
    install -m "$mode" "$(dirname "$0")/print-backend.sh" "$dir/bin/backend/ulmeno-pdf"

    cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
ServerBin $dir/bin
DataDir $cups_data
DocumentRoot $cups_data/doc-root
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerKeychain $dir/etc/ssl
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/state/printcap
FileDevice No
EOF
    cat >"$dir/etc/cupsd.conf" <<EOF
Listen $socket
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
LogLevel warn
MaxLogSize 0
ErrorPolicy abort-job
PreserveJobHistory No
PreserveJobFiles No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    # A PDF printer on A4 paper: PDF goes to the backend as it came. Anything
    # else would need a filter, which as root runs as another user, who cannot
    # reach FOLDER: the tests print PDF only.
    cat >"$dir/etc/ulmeno-pdf.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ULMENOPD.PPD"
*Manufacturer: "Ulmeno"
*Product: "(Ulmeno PDF)"
*ModelName: "Ulmeno PDF"
*ShortNickName: "Ulmeno PDF"
*NickName: "Ulmeno PDF test printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter: "application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 100 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 100 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*OpenUI *Resolution/Output Resolution: PickOne
*OrderDependency: 100 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*CloseUI: *Resolution
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
EOF

    # Its own system bus address, where nothing listens: the server announces
    # nothing on the network and registers no colour profiles.
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/no-system-bus \
        setsid "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
        </dev/null >>"$dir/log/cupsd.out" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    for _ in $(seq 100); do
        [[ "$(client lpstat -r 2>/dev/null)" == "scheduler is running" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ "$(client lpstat -r 2>/dev/null)" != "scheduler is running" ]]; then
        cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
        stop
        fail "cupsd did not start (logs in $dir/log)"
    fi

    uri=ulmeno-pdf:$(uri_path "$out")
    # (lpadmin's word that drivers are deprecated concerns PPD files; this is one.)
    client lpadmin -p "$queue" -E -v "$uri" -P "$dir/etc/ulmeno-pdf.ppd" -o printer-error-policy=abort-job \
        2> >(grep -v 'Printer drivers are deprecated' >&2) || fail "could not add the printer $queue"
    client lpadmin -d "$queue" || fail "could not make $queue the default printer"

    # Tell the tests nothing that is not so.
    local answer
    answer=$(client lpstat -d 2>&1)
    [[ "$answer" == "system default destination: $queue" ]] || fail "default printer: $answer"
    answer=$(client lpstat -v 2>&1)
    [[ "$answer" == "device for $queue: $uri" ]] || fail "printers: $answer"
    answer=$(client lpstat -p "$queue" 2>&1)
    [[ "$answer" == "printer $queue is idle.  enabled since"* ]] || fail "printer: $answer"
    echo "print-server: cupsd $pid at $socket, printer $queue writes into $out"
}

case $action in
    start) (($# == 3)) || usage; start "$3" ;;
    stop) (($# == 2)) || usage; stop ;;
    *) usage ;;
esac
