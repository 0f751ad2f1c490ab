#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Ulmeno needs, and does nothing else.
#   tools/setup.sh [--test | --package]
#     --test also brings what the tests need, --package what packaging needs
# Quick when nothing is missing: packages are only installed when absent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-multimedia-dev libgl-dev
          libqt6multimedia6 gstreamer1.0-plugins-base fonts-dejavu-core qt6-translations-l10n)
# Installed without the packages they only recommend.
lean=()
if [[ "${1:-}" == --test ]]; then
    # PDF inspection, fuzzing, benchmarks, the walk on a real X server on
    # a session bus of its own, and damaged ext4 images for the lists.
    packages+=(poppler-utils e2fsprogs
               clang libclang-rt-14-dev libbenchmark-dev xvfb xauth
               openbox xdotool x11-utils imagemagick dbus-daemon locales)
    # The editor read over an accessibility bus as a screen reader does,
    # with a Polish keyboard; a file opened through the menu entry (gio).
    packages+=(at-spi2-core python3-pyatspi x11-xkb-utils libglib2.0-bin)
    # The tests' own print server (tools/print-server.sh), without the services
    # that the print server recommends: network printer discovery and sharing,
    # colour management.
    lean+=(cups-daemon cups-client)
fi
if [[ "${1:-}" == --package ]]; then
    # debian/ builds with debhelper, as Debian's own builders do.
    packages+=(dpkg-dev debhelper)
fi

absent() {
    local package
    for package; do
        dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed || echo "$package"
    done
}
mapfile -t missing < <(absent "${packages[@]}")
mapfile -t missing_lean < <(absent "${lean[@]}")
all_missing=("${missing[@]}" "${missing_lean[@]}")
if ((${#all_missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing: ${all_missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    if ((${#missing[@]})); then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
    if ((${#missing_lean[@]})); then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing_lean[@]}" >/dev/null
    fi
fi
