#!/usr/bin/env bash
# Runs a command in a throw-away root: a private mount namespace in which
# /usr and /var are writable overlays over the system's own. Whatever the
# command installs there (a DESTDIR tree copied in, a Debian package that
# dpkg installs, the caches its triggers rebuild) is gone when it ends, and
# the system's own /usr and /var never change. Needs root.
#
# Usage: throwaway_root.sh COMMAND [ARG...]
set -euo pipefail

if [[ ${MURVO_THROWAWAY_ROOT:-} != 1 ]]; then
    if (($# == 0)); then
        echo "usage: throwaway_root.sh COMMAND [ARG...]" >&2
        exit 2
    fi
    # 77: this machine cannot do it, which ctest reports as skipped.
    if [[ $(id -u) -ne 0 ]]; then
        echo "throwaway_root.sh: skipped: must run as root (it mounts overlays in a namespace)" >&2
        exit 77
    fi
    export MURVO_THROWAWAY_ROOT=1
    exec unshare --mount --propagation private -- "$0" "$@"
fi

layers=$(mktemp -d /tmp/murvo-root.XXXXXX)
cleanup() {
    cd /
    umount -l /usr /var 2>/dev/null || true
    rm -rf -- "$layers"
}
trap cleanup EXIT
for folder in usr var; do
    mkdir "$layers/$folder" "$layers/$folder.work"
    mount -t overlay "murvo-$folder" \
        -o "lowerdir=/$folder,upperdir=$layers/$folder,workdir=$layers/$folder.work" "/$folder"
done

status=0
"$@" || status=$?
exit "$status"
