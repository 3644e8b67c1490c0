#!/bin/bash
# measure.sh - start-up / memory / idle-CPU / disk figures of Murvo next to
# Chromium's app mode, GNOME Web's web-app mode and a bare WebKitGTK window (as it
# comes, and set up like the program),
# under Xvfb, side by side, against a local test web app served over TLS.
#
# usage: bench/shell/measure.sh [options] [PEER ...]
#   PEER  built-in: murvo | chromium | epiphany | wkshell | wklike   (default: all five;
#         wklike is wkshell with the engine set up as the program sets it up)
#         or NAME='COMMAND' with placeholders {url} {profile} {home}
#           {url}     the test app, https://bench.test:PORT/ (see --plain)
#           {profile} a fresh, empty directory for this run
#           {home}    this run's fresh $HOME (XDG_* dirs point inside it)
#   -n N            measured runs per peer (default 5)
#   -w N            warm-up rounds, run but not counted (default 1)
#   --settle S      memory sample S seconds after ready (default 5)
#   --idle S        idle-CPU window length, starts right after the memory sample (default 10)
#   --timeout S     give up on a run if no ready beacon after S seconds (default 60)
#   --murvo PATH    the program to measure as peer "murvo" (default: build this
#                   checkout, Release, into $BENCH_WORK/build and use that)
#   --subject NAME  peer whose ratios to the baselines are reported and checked
#                   against the targets (repeatable; default: every peer that is
#                   not a built-in baseline)
#   --plain         serve the baselines over plain HTTP on 127.0.0.1 instead of
#                   the HTTPS address the program gets (same files, no TLS cost)
#   --smaps         keep /proc/PID/smaps of every tree process at the memory sample
#                   (in the run's folder, smaps.PID.NAME), to see where memory goes
#   --size NAME=deb:PKG[,PKG] | NAME=file:PATH[,PATH]
#                   what counts as installed for NAME (default for custom peers:
#                   file:<the command's executable>)
#   --setup NAME='SH'   shell command run (untimed) in the fresh HOME before each launch
#   --env NAME:K=V      extra environment variable for NAME ({url} etc. are filled in)
#   -o DIR          results directory (default $BENCH_WORK/results/<timestamp>)
#
# Example, a tuned and an untuned build in one interleaved session:
#   bench/shell/measure.sh murvo chromium wkshell \
#       untuned=/tmp/build-untuned/shell/murvo --env untuned:MURVO_SHELL_URL={url}
#
# The program only accepts an https rehearsal address, so the app is served over
# TLS with a certificate from a test CA made afresh for each invocation. Inside
# the private mount namespace, /etc/hosts maps bench.test to 127.0.0.1 and the
# system CA bundle (the one file glib-networking and OpenSSL read) gets the test
# CA appended; Chromium, which keeps its own trust store, is told to accept that
# one server key only. Nothing of this is visible outside the namespaces, and no
# peer can reach any host but 127.0.0.1 (private network namespace, loopback only).
# Needs root (unshare, mount). Installs the Debian packages it needs (Xvfb, dbus,
# openssl, gcc and the WebKitGTK dev files for the baseline shell, the peers) when
# they are missing; building the program needs what scripts/setup.sh installs.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
# Sources stay where they are (they may be read-only); binaries, the generated test
# app, the program's build and results go to a work folder.
WORK=${BENCH_WORK:-${TMPDIR:-/tmp}/murvo-bench}
export BENCH_WORK=$WORK
HOST=bench.test

case "${1:-}" in -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0;; esac

if [ -z "${PERF_IN_NETNS:-}" ]; then
  # What the harness and the peers need, from Debian's packages; what is there
  # already is skipped, and the lists are refreshed only when something is missing.
  # (The program's own build needs are scripts/setup.sh's.)
  missing=()
  for package in xvfb dbus-daemon openssl gcc pkg-config libx11-dev libwebkit2gtk-4.1-dev \
      iproute2 util-linux mount bubblewrap xdg-dbus-proxy python3 imagemagick \
      chromium epiphany-browser; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' \
      || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "measure.sh: installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  mkdir -p "$WORK/bin" "$WORK/app"
  build() { # out src flags...
    local out=$1 src=$2; shift 2
    if [ ! -x "$WORK/bin/$out" ] || [ "$HERE/src/$src" -nt "$WORK/bin/$out" ]; then
      gcc -O2 -Wall -o "$WORK/bin/$out" "$HERE/src/$src" "$@"
    fi
  }
  build spawn spawn.c
  build xwatch xwatch.c -lX11
  # shellcheck disable=SC2046
  build wkshell wkshell.c $(pkg-config --cflags --libs webkit2gtk-4.1)
  build loadmark.so loadmark.c -shared -fPIC -ldl
  # The app is generated once (deterministic), and again when its generator changes.
  [ "$WORK/app/app.js" -nt "$HERE/app/gen.py" ] \
    || BENCH_APP_OUT="$WORK/app" /usr/bin/python3 -B "$HERE/app/gen.py" >/dev/null

  # Does the run include the built-in "murvo" peer, and was a binary named for it?
  want_murvo=1 have_murvo=0 skip=0 positional=0
  for a in "$@"; do
    if [ "$skip" = 1 ]; then skip=0; continue; fi
    case "$a" in
      --murvo|--murvo=*) have_murvo=1; [ "$a" = --murvo ] && skip=1 ;;
      -n|-w|--settle|--idle|--timeout|--subject|--size|--setup|--env|-o) skip=1 ;;
      -*) ;;
      *) [ "$positional" = 0 ] && want_murvo=0; positional=1
         [ "$a" = murvo ] && want_murvo=1 ;;
    esac
  done
  extra=()
  if [ "$want_murvo" = 1 ] && [ "$have_murvo" = 0 ]; then
    # Release, tests off: what users run. Ninja makes this a no-op when nothing changed.
    if [ ! -f "$WORK/build/build.ninja" ]; then
      cmake -S "$ROOT" -B "$WORK/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMURVO_BUILD_TESTS=OFF >"$WORK/build.log" 2>&1 \
        || { echo "measure.sh: configuring the program failed, see $WORK/build.log" \
                  "(scripts/setup.sh installs what the build needs)" >&2; exit 1; }
    fi
    cmake --build "$WORK/build" --target murvo >>"$WORK/build.log" 2>&1 \
      || { echo "measure.sh: building the program failed, see $WORK/build.log" >&2; exit 1; }
    extra=(--murvo "$WORK/build/shell/murvo")
  fi

  # A test CA and a server certificate for bench.test, made for this invocation
  # only and removed afterwards; nothing on the host trusts them.
  TLS=$(mktemp -d "$WORK/tls.XXXXXX")
  trap 'rm -rf "$TLS"' EXIT
  (
    cd "$TLS"
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -keyout ca.key -out ca.pem -days 2 -subj "/CN=Murvo bench test CA $$" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -keyout server.key -out server.csr -subj "/CN=$HOST"
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" "subjectAltName=DNS:$HOST,IP:127.0.0.1" >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -days 2 -extfile server.ext -out server.pem
    rm ca.key  # nothing is signed after this one certificate
    # Chromium: accept exactly this server key (base64 SHA-256 of its SubjectPublicKeyInfo).
    openssl pkey -in server.key -pubout -outform der | openssl dgst -sha256 -binary \
      | base64 >spki.txt
    # A private certificate folder, mounted over /etc/ssl/certs: a mount
    # over the bundle file alone vanishes when the host's certificate
    # package replaces that file during a run. The host's folder (links
    # kept), with the test CA in the bundle and under its subject hash.
    cp -a /etc/ssl/certs certs
    rm -f certs/ca-certificates.crt
    cat /etc/ssl/certs/ca-certificates.crt ca.pem >certs/ca-certificates.crt
    cp ca.pem certs/murvo-bench-test-ca.pem
    hash=$(openssl x509 -hash -noout -in ca.pem)
    n=0
    while [[ -e certs/$hash.$n || -L certs/$hash.$n ]]; do n=$((n + 1)); done
    ln -s murvo-bench-test-ca.pem "certs/$hash.$n"
    grep -v "[[:space:]]$HOST\([[:space:]]\|$\)" /etc/hosts >hosts || true
    printf '127.0.0.1\t%s\n' "$HOST" >>hosts
  ) >"$TLS/openssl.log" 2>&1 || { cat "$TLS/openssl.log" >&2; exit 1; }

  BENCH_TLS_DIR=$TLS BENCH_HOST=$HOST PERF_IN_NETNS=1 \
    unshare --net --mount --propagation private -- bash "$0" "${extra[@]}" "$@"
  exit $?
fi

ip link set lo up
# glib's resolver asks getaddrinfo with AI_ADDRCONFIG, which returns nothing for
# an IPv4 name while 127.0.0.1 is the only IPv4 address the host has. A second
# address on loopback (from the documentation range, so it can never be anyone
# real) makes the WebKit peers resolve bench.test; traffic still never leaves lo.
ip addr add 192.0.2.1/32 dev lo
mount --bind "$BENCH_TLS_DIR/hosts" /etc/hosts
mount --bind "$BENCH_TLS_DIR/certs" /etc/ssl/certs
# The X servers of the runs get a socket folder of their own. A sandboxed web
# process reaches the display only through the socket file there (it has no
# network namespace to find the abstract socket in), so with the host's folder
# an X server outside that took the same display number could replace the
# socket under a run, and the run would die with "cannot open display".
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp/.X11-unix
# -B keeps bytecode caches out of the source tree.
exec /usr/bin/python3 -B "$HERE/lib/harness.py" "$@"
