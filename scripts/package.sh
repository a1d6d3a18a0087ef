#!/usr/bin/env bash
# Builds the Debian package kelmo-regex-tester_<version>_<arch>.deb: installs what building it
# needs, builds the programs in BUILD_DIR (default: build-deb) with Debian's hardening flags,
# and runs CPack there. Prints the package's path.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
scripts/install-deps.sh package

# The compiler and linker flags Debian builds its packages with (fortified functions, stack
# protector, read-only relocations bound at start), unless the caller set flags of its own.
if [ -z "${CXXFLAGS:-}${LDFLAGS:-}" ]; then
  export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
  export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
fi
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKELMO_BUILD_BENCH=OFF
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$(cd "$build" && pwd)"/kelmo-regex-tester_*.deb
