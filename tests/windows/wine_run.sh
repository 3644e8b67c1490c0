#!/usr/bin/env bash
# Runs one Windows executable under Wine: the emulator of the cross build,
# through which ctest runs every test program. It needs the session that
# wine_session.sh makes (the prefix, the display and the settings).
set -euo pipefail
if [[ -z ${MURVO_WINE_SESSION:-} ]]; then
    echo "wine_run.sh: run the Windows tests inside tests/windows/wine_session.sh" >&2
    exit 1
fi
exec wine "$@"
