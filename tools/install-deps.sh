#!/usr/bin/env bash
# Installs from Debian's packages what building, running and testing Quorvel needs.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsodium-dev qt6-base-dev
          xvfb xauth php8.2-cli php8.2-sqlite3 tinyproxy valgrind dbus-daemon clang libclang-rt-dev)
# The install test's validators, CPack's Debian tools with lintian for tools/package.sh,
# and Qt's SVG image plugin for the icon test's look at the scalable icon.
packages+=(desktop-file-utils appstream lintian man-db dpkg-dev libqt6svg6)
# Qt's own Russian texts (standard buttons, context menus) for the window.
packages+=(qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
