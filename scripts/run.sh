#!/usr/bin/env bash
# Sets up, builds and starts Murvo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
exec build/dev/shell/murvo "$@"
