#!/usr/bin/env bash
# Installs from Debian's packages what building, running and testing Quorvel needs.
#   tools/install-deps.sh         everything (./test.sh)
#   tools/install-deps.sh --run   only what building and running the window and the demo need (./run.sh)
#   tools/install-deps.sh --package   that and the Debian tools of tools/package.sh
set -euo pipefail
run_only=0
package=0
for arg in "$@"; do
    case "$arg" in
    --run) run_only=1 ;;
    --package)
        run_only=1
        package=1
        ;;
    *)
        echo "usage: $0 [--run | --package]" >&2
        exit 2
        ;;
    esac
done
# The programs (OpenSSL for https; ccache so a rebuild reuses earlier work), the reference
# service of the demo, and Qt's own Russian texts (standard buttons, context menus) for the window.
# Spell checking (nuspell with Debian's Russian and English dictionaries) and the desktop keyring (libsecret).
packages=(cmake g++ make ccache pkg-config libsodium-dev libssl-dev qt6-base-dev php8.2-cli php8.2-sqlite3
          qt6-translations-l10n libnuspell-dev hunspell-ru hunspell-en-us libsecret-1-dev)
if [ "$run_only" -eq 0 ]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth tinyproxy stunnel4 openssl curl valgrind
               dbus-daemon clang libclang-rt-dev clang-format gnome-keyring libsecret-tools)
    # The install test's validators, CPack's Debian tools with lintian for tools/package.sh,
    # and Qt's SVG image plugin for the icon test's look at the scalable icon.
    packages+=(desktop-file-utils appstream lintian man-db dpkg-dev libqt6svg6)
fi
if [ "$package" -eq 1 ]; then
    packages+=(desktop-file-utils appstream lintian man-db dpkg-dev)
fi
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
