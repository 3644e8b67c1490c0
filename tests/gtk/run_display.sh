#!/usr/bin/env bash
# Runs one command on a private X display (Xvfb) with a private session bus
# and runtime folder, so that an in-process GTK suite neither needs nor
# touches a desktop. Exits with 77 (ctest: skipped) when no display can be
# made here, and says why.
#
# Usage: run_display.sh COMMAND [ARG...]
set -euo pipefail
if (($# == 0)); then
    echo "usage: run_display.sh COMMAND [ARG...]" >&2
    exit 2
fi
for tool in Xvfb dbus-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run_display.sh: skipped: missing $tool" >&2
        exit 77
    fi
done

work=$(mktemp -d /tmp/murvo-gtk-display.XXXXXX)
xvfb=
bus=
cleanup() {
    for pid in $bus $xvfb; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
display=
read -r -t 30 display <"$work/display" || true
if [[ -z $display ]]; then
    echo "run_display.sh: skipped: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 77
fi

# A private session bus. Its messages and those of the services it starts
# go to a log: a root daemon in a container complains that it cannot raise
# its file limit, and the accessibility registry announces itself.
mkfifo "$work/bus"
dbus-daemon --session --nofork --print-address=6 6>"$work/bus" >"$work/dbus.log" 2>&1 &
bus=$!
address=
read -r -t 30 address <"$work/bus" || true
if [[ -z $address ]]; then
    echo "run_display.sh: skipped: the session bus did not start:" >&2
    cat "$work/dbus.log" >&2
    exit 77
fi

mkdir -m 700 "$work/runtime"
status=0
# NO_AT_BRIDGE: no accessibility bus to start for a window nobody reads.
env -u WAYLAND_DISPLAY DISPLAY=":$display" GDK_BACKEND=x11 XDG_RUNTIME_DIR="$work/runtime" \
    DBUS_SESSION_BUS_ADDRESS="$address" NO_AT_BRIDGE=1 "$@" || status=$?
exit "$status"
