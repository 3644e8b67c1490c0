#!/usr/bin/env bash
# Runs a command (ctest, usually) in a Wine session made for the Windows
# tests: a fresh prefix in the build folder, a private X display with Wine's
# virtual desktop on it (window frames, a taskbar and a notification area at
# known places), and the settings below. The session ends with the command.
#   tests/windows/wine_session.sh <build folder> <command> [args...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift

session=$build/wine-session
rm -rf "$session"
mkdir -p "$session/home" "$session/prefix"
# The prefix's user folders (Downloads among them) are made inside this
# home, not the caller's.
export HOME=$session/home
export WINEPREFIX=$session/prefix
export WINEARCH=win64
# No debug channels (they fill standard error); no Mono or Gecko installers
# (neither is used, and asking for them would wait on a dialog).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine converts Unix file names with the locale's character set: without
# UTF-8, non-ASCII names cannot be created.
export LC_ALL=C.UTF-8
export MURVO_WINE_SESSION=1

xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    return 0
}
trap cleanup EXIT

# A display number of our own: the first one without a lock file.
display=90
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "wine_session: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=":$display"

# The server stays up between the tests' processes.
wineserver -p
wineboot -i >"$session/wineboot.log" 2>&1
reg() { wine reg add "$@" /f >/dev/null 2>&1; }
# A new prefix says Windows 7; the program is for Windows 10 and later.
reg 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10
# A crash ends the process instead of waiting on the debugger's dialog.
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
# Windows managed by Wine itself: hiding and showing take no round trip to
# a window manager that is not there.
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800
reg 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default
# The settings apply to the processes of a new server, and the desktop to a
# new desktop process.
wineserver -k
wineserver -w
wineserver -p
# The first process after the prefix is made keeps its output pipe open
# until the server settles, so one throw-away command goes first.
wine cmd /c exit >/dev/null 2>&1 || true

status=0
"$@" || status=$?
exit "$status"
