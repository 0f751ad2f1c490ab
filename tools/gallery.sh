#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Walks Ulmeno on a real X server at 100%, 150% and 200% and keeps the pictures
# of its windows in docs/gallery/<scale>/ for the README.
#   tools/gallery.sh [path/to/ulmeno]    (default: build/app/ulmeno)
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/ulmeno}
[[ -x "$app" ]] || { echo "no program at $app: build it first (cmake --build build)" >&2; exit 1; }
for scale in 1 1.5 2; do
    rm -rf "docs/gallery/$scale"
    mkdir -p "docs/gallery/$scale"
    QT_SCALE_FACTOR=$scale ULMENO_GALLERY="$PWD/docs/gallery/$scale" tests/e2e/walk.sh "$app"
done
