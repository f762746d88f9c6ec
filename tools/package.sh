#!/usr/bin/env bash
# Builds the Debian package of Quorvel with CPack and checks it with lintian.
#   tools/package.sh        prints the path of the package, build-deb/packages/quorvel_*.deb
# Packagers set the service the programs use when neither --service nor quorvel.conf
# names one: QUORVEL_SERVICE_HOST=journal.example.org tools/package.sh
# QUORVEL_PKG_BUILD_DIR names another build folder (default build-deb).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --package
. tools/ccache.sh

build=${QUORVEL_PKG_BUILD_DIR:-build-deb}
# Debian's own compiler and linker flags, with every hardening option.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
         -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_BUILD_UI=ON
         "${quorvel_launcher[@]}")
if [ -n "${QUORVEL_SERVICE_HOST:-}" ]; then
    options+=("-DQUORVEL_SERVICE_HOST=$QUORVEL_SERVICE_HOST")
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

out="$build/packages"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$(pwd)/$out" >/dev/null
debs=("$out"/quorvel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package.sh: CPack made no single package in $out" >&2
    exit 1
fi
deb=${debs[0]}
dpkg-deb --info "$deb" >&2
# An error fails the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >&2
echo "$deb"
