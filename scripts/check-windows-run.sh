#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build run under Wine, in a Wine prefix of its own made for this run:
#   scripts/check-windows-run.sh [windows build dir] [linux build dir]
#   1. the Windows package installed silently (/S), its vt36.exe and vt36ctl.exe run from where
#      it installed (--version), and vt36ctl.exe from the unpacked zip;
#   2. the installed vt36ctl.exe reading, backing up and restoring the Linux vt36-sim, through a
#      Wine COM port mapped to the simulator's pty and through tcp:// to ser2net in front of it;
#   3. the window (under Xvfb, the Windows platform plugin) opening that COM port, and then a
#      port-folder entry of ser2net's tcp:// address, in its port panel, its temperature read
#      button's value read back, and a screenshot of each kept;
#   4. the installed vt36.exe shown under Xvfb; then uninstalled silently, nothing left behind.
# Every step is bounded in time; the first failure stops the run with its reason.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
wbuild="$(cd "${1:-$top/build/windows}" && pwd)"
lbuild="$(cd "${2:-$top/build/default}" && pwd)"
say() { echo "check-windows-run.sh: $*"; }
die() {
  echo "check-windows-run.sh: FAILED: $*" >&2
  exit 1
}
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$wbuild/CMakeCache.txt")"
setup="$wbuild/package/vt36-$version-setup-x64.exe"
[ -f "$setup" ] || die "no $setup (cmake --build $wbuild --target windows-package)"
sim_bin="$lbuild/sim/vt36-sim"
[ -x "$sim_bin" ] || die "no $sim_bin (the Linux build)"
command -v ser2net >/dev/null || die "no ser2net (scripts/packages.txt)"
command -v Xvfb >/dev/null || die "no Xvfb (scripts/packages.txt)"

work="$(mktemp -d "${TMPDIR:-/tmp}/vt36-wine-XXXXXX")"
artefacts="$wbuild/artefacts"
mkdir -p "$artefacts"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
unset VT36_PORT_DIR
wine=/usr/lib/wine/wine64
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Windows paths of Linux files, through Wine's drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A Windows program under Wine, at most $1 seconds.
wrun() {
  local limit="$1"
  shift
  timeout -k 5 "$limit" "$top/scripts/windows-wine.sh" "$@"
}

say "a new Wine prefix in $WINEPREFIX"
wrun 180 cmd /c exit 0 || die "the Wine prefix could not be made"

# 1. The installer, silently, into Program Files.
say "installing $(basename "$setup") silently"
wrun 120 "$setup" /S || die "the installer failed"
installed="$WINEPREFIX/drive_c/Program Files/VT36"
for f in bin/vt36.exe bin/vt36ctl.exe bin/vt36_serial_net.dll bin/Qt6Core.dll bin/platforms/qwindows.dll \
  bin/imageformats/qjpeg.dll bin/styles/qwindowsvistastyle.dll bin/translations/qtbase_zh_CN.qm LICENSE.txt \
  uninstall.exe; do
  [ -f "$installed/$f" ] || die "the installer left out $f"
done
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VT36/VT36.lnk" ] ||
  die "no Start-menu entry"
# From where it installed only: nothing of the build on the path.
runs_installed() {
  WINEPATH= timeout -k 5 60 "$wine" "$@"
}
for p in vt36ctl vt36; do
  out="$(runs_installed "$installed/bin/$p.exe" --version 2>&1 | tr -d '\r')" ||
    die "$p.exe --version failed: $out"
  [ "$(head -1 <<<"$out")" = "$p $version" ] || die "$p.exe --version says '$(head -1 <<<"$out")'"
  say "installed: $(head -1 <<<"$out")"
done

# The zip holds the same, and runs from wherever it is unpacked.
zip="$wbuild/package/vt36-$version-windows-x64.zip"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unzipped" ||
  die "cannot unpack $(basename "$zip")"
out="$(runs_installed "$work/unzipped/vt36-$version-windows-x64/bin/vt36ctl.exe" --version 2>&1 | tr -d '\r')" ||
  die "vt36ctl.exe from the zip failed: $out"
[ "$(head -1 <<<"$out")" = "vt36ctl $version" ] || die "vt36ctl.exe from the zip says '$(head -1 <<<"$out")'"
say "from the zip: $(head -1 <<<"$out")"

# 2. The simulator on a pty, seen as COM5 by Wine, and ser2net in front of the same pty.
"$sim_bin" --no-drift >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
pty="$(head -1 "$work/sim.out")"
[ -n "$pty" ] || die "vt36-sim did not start: $(cat "$work/sim.err")"
wrun 30 reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$pty" /f >/dev/null || die "cannot map COM5 to $pty"
# Wine takes its ports at its start.
timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
timeout 20 /usr/lib/wine/wineserver -w 2>/dev/null || true

ctl_on() { # PORT ARGS...: the installed vt36ctl.exe, its output without CRs
  local port="$1"
  shift
  runs_installed "$installed/bin/vt36ctl.exe" --port "$port" "$@" 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
check_line() { # PORT: read, back up, change, restore, read back
  local port="$1" got backup
  got="$(ctl_on "$port" get hardware_id)" || die "vt36ctl.exe --port $port get hardware_id: $got"
  [ "$got" = 36017 ] || die "vt36ctl.exe on $port read hardware_id '$got'"
  backup="$work/backup-${port//[^A-Za-z0-9]/_}.json"
  got="$(ctl_on "$port" backup "$(winpath "$backup")")" || die "vt36ctl.exe --port $port backup: $got"
  grep -q '"alarm_temp_high"' "$backup" || die "the backup through $port holds no alarm_temp_high"
  got="$(ctl_on "$port" set alarm_temp_high=41)" || die "vt36ctl.exe --port $port set: $got"
  [ "$(ctl_on "$port" get alarm_temp_high)" = 41 ] || die "the set on $port did not hold"
  got="$(ctl_on "$port" restore "$(winpath "$backup")")" || die "vt36ctl.exe --port $port restore: $got"
  got="$(ctl_on "$port" get alarm_temp_high)"
  [ "$got" = 35 ] || die "after the restore through $port alarm_temp_high is '$got', not 35"
  say "vt36ctl.exe through $port: hardware_id 36017, backup, set, restore and read back"
}
check_line COM5
# No mosquitto.dll here: watch --mqtt says what it needs and stops.
if got="$(ctl_on COM5 watch --mqtt mqtt://127.0.0.1:1/vt36)"; then
  die "watch --mqtt without mosquitto.dll did not fail: $got"
fi
grep -q "needs mosquitto.dll" <<<"$got" || die "watch --mqtt without mosquitto.dll said: $got"
say "vt36ctl.exe watch --mqtt without mosquitto.dll: $(grep -m1 'mosquitto.dll' <<<"$got" | cut -c1-100)..."

tcp_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
printf '%%YAML 1.1\n---\nconnection: &line\n  accepter: tcp(nodelay),127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n  options:\n    kickolduser: true\n' \
  "$tcp_port" "$pty" >"$work/ser2net.yaml"
ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $tcp_port), 0.2).close()" 2>/dev/null && break
  sleep 0.1
done
check_line "tcp://127.0.0.1:$tcp_port"

# 3. The window on COM5 under Xvfb.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
# COM7 is a port-folder entry for ser2net (COM<n>-server.txt on Windows).
mkdir -p "$work/ports"
printf 'tcp://127.0.0.1:%s\n' "$tcp_port" >"$work/ports/COM7-server.txt"
expected="$(ctl_on COM5 get temperature)"
for port in COM5 COM7; do
  shot="$artefacts/window-on-${port,,}.png"
  rm -f "$shot"
  value="$(VT36_PORT_DIR="$(winpath "$work/ports")" wrun 60 "$wbuild/tests/windows/vt36_wine_window.exe" \
    "$port" "$(winpath "$shot")" 2>&1 | tr -d '\r')" || die "the window on $port: $value"
  [ "$value" = "$expected" ] || die "the window on $port showed temperature '$value', vt36ctl.exe reads '$expected'"
  [ -s "$shot" ] || die "no screenshot of the window on $port"
  say "the window read temperature $value on $port; screenshot: $shot"
done

# 4. The installed window shown, then the uninstaller.
runs_installed "$installed/bin/vt36.exe" >"$work/vt36.log" 2>&1 &
gui=$!
pids+=($gui)
title=""
for _ in $(seq 100); do
  title="$(xwininfo -root -tree 2>/dev/null | grep -o '"VT36[^"]*"' | head -1 || true)"
  [ -n "$title" ] && break
  sleep 0.2
done
[ -n "$title" ] || die "the installed vt36.exe showed no window: $(cat "$work/vt36.log")"
sleep 2 # past the splash
import -window root "$artefacts/installed-window.png" 2>/dev/null || die "no screenshot of the installed window"
say "the installed vt36.exe shows $title; screenshot: $artefacts/installed-window.png"
kill "$gui" 2>/dev/null || true
wait "$gui" 2>/dev/null || true
timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true

say "uninstalling silently"
wrun 120 "$installed/uninstall.exe" /S || die "the uninstaller failed"
# The uninstaller copies itself away and returns at once: wait for the copy to end.
timeout 60 /usr/lib/wine/wineserver -w 2>/dev/null || true
[ ! -e "$installed" ] || die "left behind: $(cd "$installed" && find . | head -20 | tr '\n' ' ')"
[ ! -e "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VT36" ] ||
  die "the Start-menu folder is left behind"
if wrun 30 reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VT36' >/dev/null 2>&1; then
  die "the uninstall entry is left in the registry"
fi
say "installed, ran and uninstalled $(basename "$setup") without leftovers"
