#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the program's icon, packaging/ulmeno.svg, to the PNG sizes a
# desktop looks for. Needs rsvg-convert (Debian's librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging"
mkdir -p icons
for size in 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" ulmeno.svg -o "icons/ulmeno-$size.png"
done
