#!/usr/bin/env bash
# Builds Ulmeno's Debian package, build-release/ulmeno_<version>_amd64.deb;
# install it with: sudo apt install ./build-release/ulmeno_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
missing=()
dpkg-query -W -f='${db:Status-Status}' dpkg-dev 2>/dev/null | grep -qx installed || missing+=(dpkg-dev)
if ((${#missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DULMENO_BUILD_TESTS=OFF
cmake --build build-release --target ulmeno
(cd build-release && cpack)
