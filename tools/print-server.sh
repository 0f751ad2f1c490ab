#!/usr/bin/env bash
# Starts the print server (CUPS) with a PDF printer as the default
# destination, so that printing works on a machine without a real printer;
# the tests print through it. Each printout lands in
# /var/spool/cups-pdf/<user>/ as a PDF file. Quick when all is in place.
set -euo pipefail

sudo=()
((EUID == 0)) || sudo=(sudo)
printer=PDF
conf=/etc/cups/cups-pdf.conf
# One fixed folder per user, whatever the user's home is.
out='Out /var/spool/cups-pdf/${USER}'

if ! grep -qxF "$out" "$conf"; then
    "${sudo[@]}" sed -i '/^Out[[:space:]]/d' "$conf"
    echo "$out" | "${sudo[@]}" tee -a "$conf" >/dev/null
fi

running() { lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; }
if ! running; then
    # No service manager here: cupsd runs as its own daemon.
    "${sudo[@]}" mkdir -p /run/cups
    "${sudo[@]}" cupsd
    for _ in $(seq 100); do
        running && break
        sleep 0.1
    done
    running || { echo "print-server: cupsd did not start" >&2; exit 1; }
fi

if ! lpstat -v "$printer" >/dev/null 2>&1; then
    model=$(lpinfo -m | awk '/CUPS-PDF_opt\.ppd/ {print $1; exit}')
    [[ -n "$model" ]] || { echo "print-server: no cups-pdf driver installed" >&2; exit 1; }
    "${sudo[@]}" lpadmin -p "$printer" -E -v cups-pdf:/ -m "$model" 2>/dev/null
fi
# Poppler's cairo renderer keeps the fonts' names and most of the text in the
# PDF, so a printout can be read back (pdftotext, pdffonts).
if ! lpoptions -p "$printer" | grep -qw 'pdftops-renderer=pdftocairo'; then
    "${sudo[@]}" lpadmin -p "$printer" -o pdftops-renderer-default=pdftocairo
fi
if [[ "$(lpstat -d 2>/dev/null)" != "system default destination: $printer" ]]; then
    "${sudo[@]}" lpadmin -d "$printer"
fi
lpstat -p "$printer" | grep -q ' enabled ' || "${sudo[@]}" cupsenable "$printer"
lpstat -a "$printer" | grep -q "^$printer accepting" || "${sudo[@]}" cupsaccept "$printer"
