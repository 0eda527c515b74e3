#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the main window with each page selected into docs/page-*.png, and in English into
# docs/en-page-*.png: scripts/render-pages.sh [build dir]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/default}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target vt36_render_pages
mkdir -p "$top/docs"
QT_QPA_PLATFORM=offscreen VT36_PORT_DEFAULTS=0 "$build/tests/ui/vt36_render_pages" "$top/docs"
QT_QPA_PLATFORM=offscreen VT36_PORT_DEFAULTS=0 "$build/tests/ui/vt36_render_pages" "$top/docs" --lang en
