#!/usr/bin/env bash
# Redraws the program icon files resources/icons/hicolor/SIZExSIZE/apps/quorvel.png
# from the icon code of src/ui/widgets/icons.cpp, after the drawing changed. The
# icon test then keeps the files and the drawing equal.
#   tools/render-icons.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${QUORVEL_BUILD_DIR:-build}}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target ui_icons_test
QT_QPA_PLATFORM=offscreen QUORVEL_WRITE_ICONS=1 "$build/tests/ui/ui_icons_test" programIconFilesMatchTheDrawing
git status --short -- resources/icons
