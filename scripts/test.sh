#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh          the dev preset
#   scripts/test.sh ci       warnings as errors (what CI runs)
#   scripts/test.sh asan     AddressSanitizer + UndefinedBehaviorSanitizer, unit tests only
#   scripts/test.sh windows  the Windows program under Wine alone (scripts/test-windows.sh)
# Except under asan, the Debian package is then built (scripts/package.sh)
# and checked: layout, lintian, metadata, and the installed program in a
# throw-away root (tests/packaging/check_package.sh); and the Windows
# program is cross-built and tested under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    echo "usage: scripts/test.sh [dev|ci|asan|windows]" >&2
    exit 2
}
(($# <= 1)) || usage
preset=${1:-dev}
case $preset in
    -h | --help) echo "usage: scripts/test.sh [dev|ci|asan|windows]"; exit 0 ;;
    dev | ci | asan) ;;
    # The Windows program is cross-built and run under Wine by a script of
    # its own, with its own preset.
    windows) exec scripts/test-windows.sh ;;
    *) usage ;;
esac

scripts/setup.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"

ctest_args=(--preset "$preset" -j "$(nproc)")
# Sanitizers watch the native code that the unit suites drive; the page
# tests run in a browser, and the webviews of the GTK suite and the
# end-to-end suite (the installed program's checks too) load our web
# extension into WebKit's own, unsanitized process.
[[ $preset == asan ]] && ctest_args+=(-LE 'pages|gtk|e2e|install')
ctest "${ctest_args[@]}"

if [[ $preset != asan ]]; then
    scripts/package.sh
    status=0
    tests/packaging/check_package.sh build/package/*.deb || status=$?
    # 77: the machine cannot host the installed checks (not root); the
    # script has said which.
    ((status == 0 || status == 77)) || exit "$status"
    scripts/test-windows.sh
fi
