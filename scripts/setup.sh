#!/usr/bin/env bash
# Installs what the build, the package and the tests need, from Debian's
# packages and the npm registry. Idempotent: what is already there is
# skipped, and the package lists are refreshed only when something has to be
# installed.
set -euo pipefail
cd "$(dirname "$0")/.."

# What to install: `run` is what building and running the program needs,
# `package` adds the Debian packaging tools (scripts/package.sh), and `test`,
# the default, adds everything the tests need too; `fuzz` is what the fuzz
# targets need (scripts/fuzz.sh).
mode=${1:-test}
case $mode in
    run | package | test | fuzz) ;;
    *) echo "usage: scripts/setup.sh [run|package|test|fuzz]" >&2; exit 2 ;;
esac
testing=true
[[ $mode == run || $mode == package || $mode == fuzz ]] && testing=false

packages=(
    # build
    g++ cmake ninja-build pkg-config
    libicu-dev libbrotli-dev nlohmann-json3-dev
    # the Linux backend
    libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libenchant-2-dev
    # what the program uses when it runs: the English dictionary that spell
    # checking falls back on, and the GStreamer elements through which WebKit
    # captures the microphone (PulseAudio, or PipeWire's PulseAudio server)
    # and the screen and cameras (PipeWire)
    hunspell-en-us gstreamer1.0-pulseaudio gstreamer1.0-pipewire
)
# CPack's Debian generator runs dpkg-shlibdeps and file.
[[ $mode == run ]] || packages+=(dpkg-dev file)
$testing && packages+=(
    # the package's checks
    desktop-file-utils appstream lintian
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # page tests
    chromium
    # end-to-end tests: a hermetic desktop with test peers
    xvfb openbox x11-utils xdotool wmctrl webkit2gtk-driver dbus-daemon libglib2.0-bin libnotify-bin
    openssl iproute2 util-linux python3-gi gir1.2-webkit2-4.1 python3-pytest
    # the capture tests' audio server and its tone
    pulseaudio
)
# The fuzzing toolchain: libFuzzer comes with clang's runtime libraries.
# Debian 12's clang 14 lacks the builtin behind std::source_location, which
# the runtime uses, so the fuzz build takes clang 16, which Debian 12 carries
# as well.
if [[ $mode == fuzz ]]; then
    packages+=(clang-16 libclang-rt-16-dev python3)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
if $testing; then
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

if ((${#missing[@]})); then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page tests' npm packages, exactly as the lock file pins them. A marker
# records which lock file was installed, so an unchanged one costs nothing.
if $testing && [[ -f tests/pages/package-lock.json ]]; then
    marker=tests/pages/node_modules/.murvo-installed
    if [[ ! -f $marker ]] || ! cmp -s tests/pages/package-lock.json "$marker"; then
        echo "setup: installing the page tests' npm packages"
        npm ci --prefix tests/pages --no-audit --no-fund --loglevel=error
        cp tests/pages/package-lock.json "$marker"
    fi
fi
