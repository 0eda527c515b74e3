#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows program of the Windows build under Wine, with the Windows Qt and MinGW's own DLLs
# on its path, in a Wine prefix of the build's own (made on first use):
#   scripts/windows-wine.sh PROGRAM.exe [ARGS...]
# VT36_WINQT names the Windows Qt (default: build/windows's); WINEPREFIX the prefix (default
# build/windows/wineprefix). Also CTest's emulator in the Windows build.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wine=/usr/lib/wine/wine64 # Debian puts no wine64 on the PATH
[ -x "$wine" ] || { echo "windows-wine.sh: no $wine (Debian's wine64 package)" >&2; exit 2; }
# The Windows Qt: VT36_WINQT, else the one build/windows was configured with.
if [ -z "${VT36_WINQT:-}" ]; then
  VT36_WINQT="$(sed -n 's/^VT36_WINQT:[A-Z]*=//p' "$top/build/windows/CMakeCache.txt" 2>/dev/null || true)"
fi
[ -f "${VT36_WINQT:-}/.complete" ] || { echo "windows-wine.sh: set VT36_WINQT to the Windows Qt (scripts/windows-qt.sh)" >&2; exit 2; }
export WINEPREFIX="${WINEPREFIX:-$top/build/windows/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEARCH=win64
# No Mono or Gecko installer dialogs, no desktop menu entries from an installer run under it.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
gcc_dlls="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
export WINEPATH="$(winpath "$VT36_WINQT/bin");$(winpath "$gcc_dlls");$(winpath /usr/x86_64-w64-mingw32/lib)"
# A new prefix maps no COM port to this machine's own serial devices (Wine gives COM1 to /dev/ttyS0
# and so on, which may be a live console here): every COM number below 256 is set to nothing, and
# a check maps the ones it needs to its pseudo-terminals (HKLM\Software\Wine\Ports).
make_prefix() {
  local reg="$WINEPREFIX.ports.reg"
  timeout 120 "$wine" wineboot -i >/dev/null 2>&1 || return 1
  { printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 255); do printf '"COM%d"=""\r\n' "$n"; done; } >"$reg"
  timeout 60 "$wine" regedit /S "$(winpath "$reg")" >/dev/null 2>&1 || return 1
  rm -f "$reg"
  # Wine takes the ports at its start: stop it, so that the next program starts it again.
  timeout 30 /usr/lib/wine/wineserver -k 2>/dev/null || true
  timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || true
  touch "$WINEPREFIX/.vt36-ready"
}
if [ ! -f "$WINEPREFIX/.vt36-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # One maker at a time: CTest runs several programs at once.
  (flock 9; [ -f "$WINEPREFIX/.vt36-ready" ] || make_prefix) 9>"$WINEPREFIX.lock" ||
    { echo "windows-wine.sh: could not make the Wine prefix $WINEPREFIX" >&2; exit 2; }
fi
exec "$wine" "$@"
