#!/usr/bin/env bash
# The installed layout of a build, end to end: `cmake --install` into a
# scratch DESTDIR, the desktop entry and metainfo validated there, then the
# tree copied into a throw-away root at the prefix the build was configured
# with, where the installed program must find everything by the paths it was
# built with, and tests/e2e/test_installed.py drives it on the hermetic
# desktop. Needs root (77 otherwise, and when the prefix is not under /usr).
#
# Usage: check_install.sh BUILD_FOLDER PREFIX WEB_EXTENSIONS_FOLDER
#   (the build's configured prefix and the private folder it was built to
#   look in; ctest passes them)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
prefix=$2
extensions=$3
if [[ $prefix != /usr && $prefix != /usr/* ]]; then
    echo "check_install.sh: skipped: the prefix $prefix is not under /usr, where the throw-away root has room" >&2
    exit 77
fi
if [[ $(id -u) -ne 0 ]]; then
    echo "check_install.sh: skipped: must run as root" >&2
    exit 77
fi

scratch=$(mktemp -d /tmp/murvo-destdir.XXXXXX)
trap 'rm -rf -- "$scratch"' EXIT
DESTDIR=$scratch cmake --install "$build" >/dev/null
"$here/validate_metadata.sh" "$scratch$prefix/share"

# shellcheck disable=SC2016 # expanded by the inner shell
"$here/throwaway_root.sh" sh -c 'cp -a "$1/usr/." /usr/ && shift && exec "$@"' sh "$scratch" \
    env MURVO_INSTALLED_PREFIX="$prefix" MURVO_BINARY="$prefix/bin/murvo" \
    MURVO_E2E_INSTALLED_WEB_EXTENSIONS="$extensions" \
    "$here/../e2e/run_hermetic.sh" /usr/bin/python3 -m pytest "$here/../e2e/test_installed.py" -q -p no:cacheprovider \
    ${MURVO_E2E_JUNIT:+--junitxml="$MURVO_E2E_JUNIT"}
