#!/usr/bin/env bash
# Sets up, cross-builds the Windows program with mingw-w64 (the windows
# preset: warnings are errors) and runs its tests under Wine: every unit
# suite, the Win32 backend's own suites and the program's scenarios, in a
# fresh Wine session on a private display (tests/windows/wine_session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
tests/windows/wine_session.sh build/windows ctest --preset windows -j "$(nproc)"
