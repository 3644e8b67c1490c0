#!/usr/bin/env bash
# Builds the Debian package from this tree:
#
#   scripts/package.sh        ->  build/package/murvo_<version>_<arch>.deb
#
# Sets up what the build and CPack need (no test tools), configures the
# package preset (installed under /usr) with Debian's compiler and linker
# flags, hardening included, builds, and runs CPack's Debian generator, which
# takes the layout of `cmake --install` and the dependencies that
# dpkg-shlibdeps finds for the program and its module. Install the result
# with `sudo apt install ./build/package/murvo_<version>_<arch>.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package

# CMake reads no CPPFLAGS, so the preprocessor's flags (_FORTIFY_SOURCE) go
# with the compiler's, as Debian's own CMake builds do.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake --preset package \
    -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build --preset package -j "$(nproc)"

cd build/package
rm -f ./*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
deb=$(ls ./*.deb)
echo "package: build/package/${deb#./}"
