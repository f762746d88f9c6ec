#!/usr/bin/env bash
# Installs what the build needs (Debian 12), builds everything and runs every test.
#   ./test.sh              the suite
#   ./test.sh --sanitize   the suite, then the whole suite again under ASan + UBSan and under TSan,
#                          and every fuzz target for FUZZ_SECONDS (default 60)
set -euo pipefail
cd "$(dirname "$0")"
sanitize=0
for arg in "$@"; do
    case "$arg" in
    --sanitize) sanitize=1 ;;
    *)
        echo "usage: $0 [--sanitize]" >&2
        exit 2
        ;;
    esac
done
tools/install-deps.sh
. tools/ccache.sh

build=${QUORVEL_BUILD_DIR:-build}
started=$SECONDS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${quorvel_launcher[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
echo "== build and suite took $((SECONDS - started)) s"
if [ "$sanitize" -eq 1 ]; then
    tools/stress.sh asan tsan fuzz
fi
