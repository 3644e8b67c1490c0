#!/usr/bin/env bash
# Sets up, builds and starts Murvo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
if [[ ! -x build/dev/shell/murvo ]]; then
    echo "run: the libraries and tests are built; the desktop program itself is not part of this build yet." >&2
    exit 0
fi
exec build/dev/shell/murvo "$@"
