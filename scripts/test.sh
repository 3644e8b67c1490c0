#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh          the dev preset
#   scripts/test.sh ci       warnings as errors (what CI runs)
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer, unit tests only
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}

scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"

ctest_args=(--preset "$preset" -j "$(nproc)")
# Sanitizers watch the native code that the unit suites drive; the page
# tests run in a browser, and the end-to-end suite's webview loads our web
# extension into WebKit's own, unsanitized process.
[[ $preset == asan ]] && ctest_args+=(-LE 'pages|e2e')
ctest "${ctest_args[@]}"
