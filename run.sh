#!/usr/bin/env bash
# Builds Quorvel and starts the most complete front end that exists so far.
set -euo pipefail
cd "$(dirname "$0")"
build=${QUORVEL_BUILD_DIR:-build}
if ! command -v cmake >/dev/null || ! dpkg-query -W libsodium-dev qt6-base-dev >/dev/null 2>&1; then
    ./test.sh >/dev/null  # installs the build's packages and proves the build
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ -x "$build/src/app/quorvel" ]; then
    exec "$build/src/app/quorvel" "$@"
fi
echo "Quorvel has no window or command-line front end yet; running the core test suite instead."
exec "$build/tests/core/core_tests" --gtest_brief=1
