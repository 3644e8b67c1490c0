#!/usr/bin/env bash
# Runs one command (normally pytest) in a private world where the service's
# host names are served from this machine:
#
#   - new mount, network and PID namespaces: only loopback exists, nothing
#     reaches the real network (every other address is unreachable and DNS
#     asks a loopback server that is not there), and every process started
#     inside dies when the command ends, whatever state the tests left behind;
#   - an /etc/hosts that maps the service's names, a look-alike, the hosted
#     app's host, a rehearsal host and a foreign site to 127.0.0.1;
#   - a throw-away CA and a server certificate for those names, trusted
#     through a private certificate folder mounted over /etc/ssl/certs: the
#     host's, with the CA appended to its bundle ca-certificates.crt (the
#     only file glib-networking reads, and OpenSSL's default file) and
#     linked under its subject hash (OpenSSL's default directory);
#   - a private /tmp/.X11-unix, so an X server started inside cannot take over
#     a socket of one outside.
#
# The command sees MURVO_E2E_HERMETIC=1 and MURVO_E2E_TLS_DIR (ca.pem,
# server.pem, server.key). Needs root for the namespaces.
#
# Usage: run_hermetic.sh COMMAND [ARG...]
set -euo pipefail

if [[ ${MURVO_E2E_HERMETIC:-} != 1 ]]; then
    if (($# == 0)); then
        echo "usage: run_hermetic.sh COMMAND [ARG...]" >&2
        exit 2
    fi
    # 77 tells ctest that this machine cannot host the suite, which is not
    # a failure of the program; scripts/setup.sh installs what is missing.
    if [[ $(id -u) -ne 0 ]]; then
        echo "run_hermetic.sh: skipped: must run as root (it creates namespaces)" >&2
        exit 77
    fi
    missing=()
    for tool in unshare ip openssl Xvfb dbus-daemon openbox xprop xwininfo xdotool wmctrl gio WebKitWebDriver; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "run_hermetic.sh: skipped: missing ${missing[*]}" >&2
        exit 77
    fi
    export MURVO_E2E_HERMETIC=1
    # --kill-child: if unshare itself is killed (a ctest timeout), the
    # namespace's first process goes with it, and with it every other one.
    exec unshare --mount --net --pid --fork --kill-child --mount-proc --propagation private -- "$0" "$@"
fi

# From here on this script is PID 1 of the new PID namespace.
work=$(mktemp -d /tmp/murvo-e2e-hermetic.XXXXXX)
cleanup() {
    umount /tmp/.X11-unix 2>/dev/null || true
    rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Loopback alone is not enough. getaddrinfo with AI_ADDRCONFIG (which GLib
# uses for its per-family lookups, and so WebKit's network process) finds no
# IPv4 address at all while the only one configured is 127.0.0.1, and GLib's
# network monitor calls the network unavailable without a default route. So
# loopback gets a second address and carries the default route, and two
# unreachable halves of the address space make every other destination fail
# at once instead of timing out. Tests take the network "away" by deleting
# the default route (see harness/network.py).
ip link set lo up
ip addr add 10.213.0.1/32 dev lo
ip route add default dev lo
ip route add unreachable 0.0.0.0/1
ip route add unreachable 128.0.0.0/1
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf

# Every name the tests use. A subdomain stands for the service's own hosts,
# evilmurvo.app ends in the service's domain without being under it, and
# files.murvo-fs.io is a host under the storage suffix.
hosts=(
    murvo.app chat.murvo.app evilmurvo.app murvo-web.fly.dev
    files.murvo-fs.io view.officeapps.live.com
    rehearsal.test other.test
)
{
    echo "127.0.0.1 localhost"
    echo "::1 localhost ip6-localhost ip6-loopback"
    echo "127.0.0.1 ${hosts[*]}"
} >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

tls="$work/tls"
mkdir -p "$tls"
san=$(printf 'DNS:%s,' "${hosts[@]}")
san="${san}DNS:*.murvo.app,DNS:localhost,IP:127.0.0.1"
# P-256 keys: generated in milliseconds, unlike RSA.
openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" -days 2 -subj "/CN=Murvo e2e test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=murvo.app" 2>/dev/null
cat >"$tls/server.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$san
EXT
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -out "$tls/server.pem" -days 2 -extfile "$tls/server.ext" 2>/dev/null
# The whole certificate folder is replaced, not the bundle alone: a mount
# over a single file is dropped from this namespace the moment the host
# replaces that file (an update of its ca-certificates package renames a new
# bundle over it), and from then on every TLS connection inside fails. The
# host never replaces the folder itself. The private folder is the host's
# (symbolic links kept, so it costs no copying of certificates), with the
# test CA in the bundle (what glib-networking and OpenSSL's default file
# read) and under its subject hash (OpenSSL's directory lookup).
certs="$work/certs"
cp -a /etc/ssl/certs "$certs"
rm -f "$certs/ca-certificates.crt"
cat /etc/ssl/certs/ca-certificates.crt "$tls/ca.pem" >"$certs/ca-certificates.crt"
cp "$tls/ca.pem" "$certs/murvo-e2e-test-ca.pem"
ca_hash=$(openssl x509 -hash -noout -in "$tls/ca.pem")
n=0
while [[ -e $certs/$ca_hash.$n || -L $certs/$ca_hash.$n ]]; do
    n=$((n + 1))
done
ln -s murvo-e2e-test-ca.pem "$certs/$ca_hash.$n"
mount --bind "$certs" /etc/ssl/certs

mkdir -p "$work/x11-unix" /tmp/.X11-unix
chmod 1777 "$work/x11-unix"
mount --bind "$work/x11-unix" /tmp/.X11-unix

export MURVO_E2E_TLS_DIR="$tls"
# Not exec: the EXIT trap must run once the command is done.
status=0
"$@" || status=$?
exit "$status"
