#!/usr/bin/env bash
# The Debian package, checked as a user's machine would take it:
#   - its layout (dpkg -c) is exactly the installed program's files, under
#     /usr, at the paths the program was built with;
#   - its control fields carry the package information and dependencies
#     that dpkg-shlibdeps found (WebKitGTK among them);
#   - lintian finds nothing (errors and warnings fail, anything else shows);
#   - the desktop entry and metainfo it ships validate;
#   - in a throw-away root, dpkg installs it over the system's own packages
#     (which satisfy its dependencies), `murvo --version` answers, and
#     tests/e2e/test_installed.py drives the installed program.
# Needs root for the last step (77 otherwise, after the others).
#
# Usage: check_package.sh PACKAGE.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "$1")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
id=orvi.murvo.desktop
fail() { echo "check_package.sh: $*" >&2; exit 1; }

expected=$(sort <<LIST
usr/bin/murvo
usr/lib/$multiarch/murvo/web-extensions/libmurvo-web-extension.so
usr/share/applications/$id.desktop
usr/share/doc/murvo/changelog.gz
usr/share/doc/murvo/copyright
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/128x128@2/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/man/man1/murvo.1.gz
usr/share/metainfo/$id.metainfo.xml
LIST
)
# Regular files only (the folders follow from them), every one owned by root.
listing=$(dpkg -c "$deb")
files=$(awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | sort)
[[ $files == "$expected" ]] || fail "unexpected layout:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"
awk '$2 != "root/root" { bad = 1 } END { exit bad }' <<<"$listing" || fail "files not owned by root/root"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == murvo && $(field Version) == 1.0.4 && $(field Section) == net ]] ||
    fail "control fields: $(dpkg-deb -f "$deb" Package Version Section)"
[[ $(field Maintainer) == *"<"*@*">" ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == "Desktop app for Orvi team messaging"$'\n'* ]] || fail "Description: $(field Description)"
[[ $(field Depends) == *libwebkit2gtk-4.1-0* && $(field Depends) == *libgtk-3-0* ]] ||
    fail "Depends lacks what the program links: $(field Depends)"

# lintian's own note about running as root is no finding.
lintian --fail-on error,warning --info --pedantic "$deb" 2> >(grep -v 'running with root privileges' >&2)

scratch=$(mktemp -d /tmp/murvo-deb.XXXXXX)
trap 'rm -rf -- "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch"
"$here/validate_metadata.sh" "$scratch/usr/share"

# shellcheck disable=SC2016 # expanded by the inner shell
"$here/throwaway_root.sh" sh -c '
    dpkg --force-not-root --log=/dev/null -i "$1" >/dev/null
    [ "$(murvo --version)" = "Murvo 1.0.4" ] || { echo "the installed murvo --version: $(murvo --version)" >&2; exit 1; }
    shift
    exec "$@"' sh "$deb" \
    env MURVO_INSTALLED_PREFIX=/usr MURVO_BINARY=/usr/bin/murvo \
    MURVO_E2E_INSTALLED_WEB_EXTENSIONS="/usr/lib/$multiarch/murvo/web-extensions" \
    "$here/../e2e/run_hermetic.sh" /usr/bin/python3 -m pytest "$here/../e2e/test_installed.py" -q -p no:cacheprovider \
    ${MURVO_E2E_JUNIT:+--junitxml="$MURVO_E2E_JUNIT"}
