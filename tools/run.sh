#!/usr/bin/env bash
# Installs what is missing, builds Ulmeno and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --build build --target ulmeno
exec build/app/ulmeno "$@"
