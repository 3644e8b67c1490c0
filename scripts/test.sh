#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh          the dev preset
#   scripts/test.sh ci       warnings as errors (what CI runs)
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer, native tests only
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}

scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"

ctest_args=(--preset "$preset" -j "$(nproc)")
# Sanitizers watch native code; the page tests run in a browser and gain
# nothing from a sanitized build.
[[ $preset == asan ]] && ctest_args+=(-LE pages)
ctest "${ctest_args[@]}"
