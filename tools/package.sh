#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Ulmeno's Debian package from debian/, in build-release/:
#   build-release/ulmeno_<version>_<arch>.deb        the package
#   build-release/ulmeno-dbgsym_<version>_<arch>.deb its debugging symbols
#   build-release/ulmeno_<version>_<arch>.changes    what was built, with checksums
# install it with: sudo apt install ./build-release/ulmeno_*.deb
# and check it with: sudo tools/check-package.sh
# Every run builds afresh (the package's own clean step empties build-release/),
# with Debian's compiler flags and two parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --package
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
export DEB_BUILD_OPTIONS="parallel=2${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"
# Unsigned; the .buildinfo and .changes beside the package, not in the
# folder above the source.
dpkg-buildpackage --build=binary --no-sign \
    --buildinfo-option=-ubuild-release --changes-option=-ubuild-release \
    --buildinfo-file="build-release/ulmeno_${version}_${arch}.buildinfo" \
    --changes-file="build-release/ulmeno_${version}_${arch}.changes"
echo "built build-release/ulmeno_${version}_${arch}.deb"
