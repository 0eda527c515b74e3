#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build's sources through MinGW-w64's compiler, syntax only (no Windows Qt here: the
# Linux Qt headers stand in, which is enough to catch a call or type that does not exist there):
# scripts/check-windows.sh [build dir, for its generated headers; default build/default].
# The *_win.cpp files are built nowhere else on this project's machines.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/default}"
cd "$top"
cxx="$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)"
[ -n "$cxx" ] || { echo "check-windows.sh: no MinGW-w64 g++ (g++-mingw-w64-x86-64-posix is on scripts/packages.txt)" >&2; exit 1; }
[ -f "$build/generated/vt36version.h" ] || { echo "check-windows.sh: configure $build first" >&2; exit 1; }
qt=/usr/include/x86_64-linux-gnu/qt6

# Not in the Windows build: Unix-only by nature (ptys, termios, poll, dlopen, signals).
unix_only='_unix\.cpp$|^serial/linerate_|^sim/'
mapfile -t files < <(git ls-files 'cli/*.cpp' 'serial/*.cpp' 'modbus/*.cpp' 'device/*.cpp' 'detect/*.cpp' \
  'ui/*.cpp' 'app/*.cpp' | grep -Ev "$unix_only")
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -I"$build/generated"
  -DVT36_MODULE_DIR_FROM_BIN='"../lib/vt36/modules"'
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtNetwork" -isystem "$qt/QtSerialPort"
  -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" -isystem "$qt/QtCharts")
# One compiler per file, as many at once as there are processors; each failure is printed whole.
results="$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -I{} sh -c '
  if ! out="$("$0" "$@" "{}" 2>&1)"; then printf "== %s\n%s\nFAILED\n" "{}" "$(printf "%s" "$out" | head -20)"; fi
' "$cxx" "${flags[@]}")"
failed="$(grep -c '^FAILED$' <<<"$results" || true)"
[ -z "$results" ] || grep -v '^FAILED$' <<<"$results"
echo "check-windows.sh: ${#files[@]} files for Windows, $failed failed"
[ "$failed" = 0 ]
