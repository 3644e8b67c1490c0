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
# targets need (scripts/fuzz.sh); `windows` is the cross build for Windows
# and Wine to test it (scripts/test-windows.sh), with the sources of the
# libraries that Debian does not build for Windows.
mode=${1:-test}
case $mode in
    run | package | test | fuzz | windows) ;;
    *) echo "usage: scripts/setup.sh [run|package|test|fuzz|windows]" >&2; exit 2 ;;
esac
testing=true
[[ $mode == run || $mode == package || $mode == fuzz || $mode == windows ]] && testing=false

packages=(
    # build (the Windows build too: its build tools are built for this machine)
    g++ cmake ninja-build pkg-config
    libicu-dev libbrotli-dev nlohmann-json3-dev
)
[[ $mode == windows ]] || packages+=(
    # the Linux backend
    libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libenchant-2-dev libx11-dev
    # what the program uses when it runs: the English dictionary that spell
    # checking falls back on, and the GStreamer elements through which WebKit
    # captures the microphone (PulseAudio, or PipeWire's PulseAudio server)
    # and the screen and cameras (PipeWire)
    hunspell-en-us gstreamer1.0-pulseaudio gstreamer1.0-pipewire
)
# CPack's Debian generator runs dpkg-shlibdeps and file.
[[ $mode == run || $mode == windows ]] || packages+=(dpkg-dev file)
$testing && packages+=(
    # the package's checks
    desktop-file-utils appstream lintian
    # the sources' format check (scripts/check-format.sh)
    clang-format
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
# The cross compiler (the POSIX threads variant, for std::thread), ICU's data
# tools (to cut its data to the one table the program needs), GoogleTest's
# sources, dpkg-source to unpack Debian's sources, Wine and a display for it,
# and Python, which reads the webview SDK's header for the tests' stand-in
# engine.
if [[ $mode == windows ]]; then
    packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools icu-devtools googletest dpkg-dev
               wine wine64 xvfb python3)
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

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ICU and Brotli for Windows, built from Debian's own sources of the
# versions the Linux build links (apt checks them against the signed
# archive). Brotli is named with its release: the plain name asks for a
# security version whose source is not in the pool.
if [[ $mode == windows ]]; then
    third_party=build/third-party
    sources=()
    [[ -d $third_party/icu/source/common ]] || sources+=(icu)
    [[ -d $third_party/brotli/c/dec ]] || sources+=(brotli/bookworm)
    if ((${#sources[@]})); then
        if ! apt-get source --print-uris "${sources[0]}" >/dev/null 2>&1; then
            echo "setup: adding Debian's source lists"
            if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
                sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                    | "${sudo[@]}" tee /etc/apt/sources.list.d/murvo-deb-src.sources >/dev/null
            else
                sed -n 's/^deb /deb-src /p' /etc/apt/sources.list \
                    | "${sudo[@]}" tee /etc/apt/sources.list.d/murvo-deb-src.list >/dev/null
            fi
            "${sudo[@]}" apt-get update -qq
        fi
        mkdir -p "$third_party/download"
        echo "setup: fetching the sources of ${sources[*]}"
        (cd "$third_party/download" && apt-get source --download-only -qq "${sources[@]}" >/dev/null 2>&1)
        for name in icu brotli; do
            [[ -d $third_party/$name ]] && continue
            dpkg-source --no-check -x "$third_party"/download/"$name"_*.dsc "$third_party/$name" >/dev/null
        done
    fi
fi

# The system webview's SDK (its headers and loader) for the Windows build:
# one pinned version of the NuGet package, restored by the .NET SDK's own
# client from the feeds the machine is set up with, and checked against the
# SHA-512 pinned here. A package that is there and matches costs one hash.
# Without dotnet the Windows build is made without the engine.
if [[ $mode == windows ]]; then
    webview2_version=1.0.2903.40
    webview2_sha512=a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693
    webview2_dir=build/third-party/webview2
    webview2_package=$webview2_dir/packages/microsoft.web.webview2/$webview2_version
    webview2_nupkg=$webview2_package/microsoft.web.webview2.$webview2_version.nupkg
    webview2_hash() { sha512sum "$webview2_nupkg" 2>/dev/null | cut -d' ' -f1; }
    webview2_verified() {
        [[ -f $webview2_package/build/native/include/WebView2.h && $(webview2_hash) == "$webview2_sha512" ]]
    }
    if webview2_verified; then
        :
    elif ! command -v dotnet >/dev/null 2>&1; then
        echo "setup: no dotnet on this machine: the Windows build will have no webview engine"
    else
        echo "setup: fetching Microsoft.Web.WebView2 $webview2_version"
        # A package that failed its check is fetched again, never used.
        rm -rf "$webview2_dir/packages/microsoft.web.webview2"
        mkdir -p "$webview2_dir"
        # A restore-only project: the package is downloaded, nothing is
        # built. Its framework is the one this SDK targets itself, so the
        # restore needs no other package.
        framework=net$(dotnet --version | cut -d. -f1).0
        printf '%s\n' \
            '<Project Sdk="Microsoft.NET.Sdk">' \
            "  <PropertyGroup><TargetFramework>$framework</TargetFramework></PropertyGroup>" \
            "  <ItemGroup><PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[$webview2_version]\" /></ItemGroup>" \
            '</Project>' >"$webview2_dir/restore.csproj"
        if ! log=$(DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
                   dotnet restore "$webview2_dir/restore.csproj" --packages "$webview2_dir/packages" 2>&1); then
            printf '%s\n' "$log" >&2
            echo "setup: dotnet could not restore Microsoft.Web.WebView2 $webview2_version (above)" >&2
            exit 1
        fi
        if ! webview2_verified; then
            actual=$(webview2_hash)
            rm -rf "$webview2_dir/packages/microsoft.web.webview2"
            echo "setup: Microsoft.Web.WebView2 $webview2_version does not match its pinned SHA-512; not used" >&2
            echo "setup:   expected $webview2_sha512" >&2
            echo "setup:   got      ${actual:-no package file}" >&2
            exit 1
        fi
    fi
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
