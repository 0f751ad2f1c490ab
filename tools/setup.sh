#!/usr/bin/env bash
# Installs the Debian packages Ulmeno needs and configures the build.
#   tools/setup.sh [--test | --package]
#     --test also brings what the tests need, --package what packaging needs
# Quick when nothing is missing: packages are only installed when absent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-multimedia-dev libgl-dev
          libqt6multimedia6 gstreamer1.0-plugins-base fonts-dejavu-core)
if [[ "${1:-}" == --test ]]; then
    # Print server with a PDF printer, PDF inspection, fuzzing, benchmarks and
    # the walk on a real X server.
    packages+=(cups cups-client cups-bsd printer-driver-cups-pdf poppler-utils
               clang libclang-rt-14-dev libbenchmark-dev xvfb xauth
               openbox xdotool x11-utils imagemagick)
fi
if [[ "${1:-}" == --package ]]; then
    packages+=(dpkg-dev)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_type=${ULMENO_BUILD_TYPE:-RelWithDebInfo}
if [[ ! -f build/build.ninja ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
          -DULMENO_BUILD_TESTS=ON
fi
