#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build, from Linux: the Windows Qt (scripts/windows-qt.sh, cached), then the programs
# and the tests that need no pseudo-terminal, cross-built with MinGW-w64 into build/windows:
#   scripts/windows-build.sh [build dir]
# Its tests run under Wine: ctest --test-dir build/windows (scripts/windows-wine.sh is the emulator).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/windows}"
qt="$("$top/scripts/windows-qt.sh" | tail -1)"
[ -f "$qt/.complete" ] || { echo "windows-build.sh: no Windows Qt" >&2; exit 1; }
cmake -S "$top" -B "$build" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DVT36_WINQT="$qt" \
  -DCMAKE_BUILD_TYPE=Release -DVT36_BUILD_BENCH=OFF -DVT36_WERROR="${VT36_WERROR:-OFF}" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$top/scripts/windows-wine.sh" >/dev/null
cmake --build "$build" -j "${VT36_JOBS:-$(nproc)}"
