#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The only device of the tests' own print server (tools/print-server.sh): each
# printout becomes a file job-<id>.pdf in the folder its device URI names,
# ulmeno-pdf:<folder> (percent-encoded). The printer takes PDF only and no
# filter runs in between, so the file is the PDF the program sent.
#
# Called by the print server as a CUPS backend:
#   ulmeno-pdf job-id user title copies options [file]
# and with no arguments, tells the server which device it is.
set -uo pipefail

if (($# == 0)); then
    echo 'file ulmeno-pdf "Ulmeno" "Ulmeno test printer (PDF files)"'
    exit 0
fi
# Exit codes the server reads: 0 done, 1 the job failed.
(($# == 5 || $# == 6)) || { echo "ERROR: usage: ulmeno-pdf job-id user title copies options [file]" >&2; exit 1; }

uri=${DEVICE_URI:-}
[[ "$uri" == ulmeno-pdf:/* ]] || { echo "ERROR: not an ulmeno-pdf device: $uri" >&2; exit 1; }
encoded=${uri#ulmeno-pdf:}
folder=$(printf '%b' "${encoded//%/\\x}")
[[ -d "$folder" && -w "$folder" ]] || { echo "ERROR: no writable folder $folder" >&2; exit 1; }
[[ "$1" =~ ^[0-9]+$ ]] || { echo "ERROR: bad job id $1" >&2; exit 1; }

# Written under another name first: whoever waits for *.pdf never reads half a file.
part=$folder/.job-$1.part
if (($# == 6)); then
    cat -- "$6" >"$part" || { rm -f "$part"; exit 1; }
else
    cat >"$part" || { rm -f "$part"; exit 1; }
fi
if [[ "$(head -c 5 "$part")" != %PDF- ]]; then
    echo "ERROR: job $1 is no PDF" >&2
    rm -f "$part"
    exit 1
fi
mv -f "$part" "$folder/job-$1.pdf" || exit 1
echo "INFO: job $1 written to $folder/job-$1.pdf" >&2
exit 0
