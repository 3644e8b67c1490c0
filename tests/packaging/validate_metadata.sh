#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metainfo under an installed
# tree's share folder, as the desktop's own tools read them.
#
# Usage: validate_metadata.sh SHARE_FOLDER
set -euo pipefail
share=$1
id=orvi.murvo.desktop
desktop-file-validate "$share/applications/$id.desktop"
# Infos are shown, not fatal: the identifier's first part is not a known
# top-level domain, which AppStream remarks on ("cid-maybe-not-rdns"), and
# the identifier is fixed (it names the users' folders).
appstreamcli validate --no-net --pedantic "$share/metainfo/$id.metainfo.xml" >/dev/null
