#!/usr/bin/env bash
# Sets up what building and running needs (none of the test tools), builds,
# and starts Murvo from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"
exec build/run/shell/murvo "$@"
