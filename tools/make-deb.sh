#!/usr/bin/env bash
# Builds the Debian package kestra_VERSION_ARCH.deb for /usr: a release build with Debian's
# hardening flags, without the tests, packed by CPack (dependencies by dpkg-shlibdeps).
#   tools/make-deb.sh [BUILD_DIR]     (default build-deb; the package lands there)
# Needs dpkg-dev (dpkg-shlibdeps, dpkg-buildflags) besides what tools/install-deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-deb}
jobs=$(nproc 2>/dev/null || echo 2)

# dpkg-buildflags gives CPPFLAGS apart; CMake reads only CFLAGS, CXXFLAGS and LDFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTRA_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
(cd "$build_dir" && cpack -G DEB)
ls "$build_dir"/kestra_*.deb
