#!/usr/bin/env bash
# Builds the Debian package into build-package/: vexal-wod-decoder_<version>_<arch>.deb, with
# Debian's hardening flags and the runtime dependencies computed from the programs. A Release
# build; the debug information Debian's flags ask for stays in build-package/bin/ and is
# stripped from the programs in the package.
#   tools/make_package.sh        (prints the package's path last)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ensure_packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" dpkg-dev

build=build-package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The package installs below /usr, and the manual pages name the files there.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/vexal-wod-decoder_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/vexal-wod-decoder_*.deb
