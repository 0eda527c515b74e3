#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CI's Windows steps, each timed: the Windows Qt (built from Debian's source, or taken from the
# machine's cache), the programs and the pty-free tests cross-built, those tests under Wine, the
# package, and the package installed and run under Wine against the Linux simulator:
#   scripts/ci-windows.sh [linux build dir, for vt36-sim; default build/default]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lbuild="${1:-$top/build/default}"
wbuild="$top/build/windows"
cd "$top"
step() {
  local name="$1" t0=$SECONDS
  shift
  echo "== windows: $name"
  "$@"
  echo "== windows: $name took $((SECONDS - t0)) s"
}
step "Qt for MinGW" ./scripts/windows-qt.sh
step "cross build" ./scripts/windows-build.sh "$wbuild"
# A new prefix for the tests, made once before CTest starts them side by side.
rm -rf "$wbuild/wineprefix"
step "Wine prefix" ./scripts/windows-wine.sh cmd /c exit 0
step "tests under Wine" ctest --test-dir "$wbuild" --output-on-failure -j "$(nproc)" --timeout 300
WINEPREFIX="$wbuild/wineprefix" timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
step "package" cmake --build "$wbuild" --target windows-package
step "installed and run under Wine" ./scripts/check-windows-run.sh "$wbuild" "$lbuild"
