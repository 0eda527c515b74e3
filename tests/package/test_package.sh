#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# test_package.sh <cpack> <CPackConfig.cmake> <version>: makes the .deb, unpacks it into a temporary
# root and checks what a site would get: the files in their places, the dependencies, and the
# installed programs working from there (the simulator answering the installed vt36ctl).
set -euo pipefail
cpack="$1" config="$2" version="$3"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vt36-package-XXXXXX")"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$config" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
debs=("$tmp"/out/vt36_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one vt36_${version}_*.deb: ${debs[*]}"
deb="${debs[0]}"
root="$tmp/root"
dpkg-deb -x "$deb" "$root"

[ "$(dpkg-deb -f "$deb" Package)" = vt36 ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in fonts-arphic-uming qt6-translations-l10n libqt6widgets6 libqt6serialport6 libc6; do
  grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

for f in usr/bin/vt36 usr/bin/vt36ctl usr/bin/vt36-sim \
         usr/share/applications/vt36.desktop \
         usr/share/icons/hicolor/64x64/apps/vt36.png usr/share/icons/hicolor/scalable/apps/vt36.svg \
         usr/share/metainfo/com.example.vt36.metainfo.xml \
         usr/share/doc/vt36/copyright usr/share/doc/vt36/changelog.gz usr/share/doc/vt36/CHANGELOG.md.gz \
         usr/lib/systemd/system/vt36-watch@.service usr/share/bash-completion/completions/vt36ctl \
         usr/share/doc/vt36/examples/watch.conf usr/share/doc/vt36/examples/README; do
  [ -s "$root/$f" ] || fail "missing $f"
done
# Only /usr, nothing of the build tree or the tests.
extra="$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$extra" ] || fail "outside /usr: $extra"
extra="$(cd "$root/usr/bin" && ls | grep -vxE 'vt36|vt36ctl|vt36-sim' || true)"
[ -z "$extra" ] || fail "other programs: $extra"
grep -q '^License: GPL-3+$' "$root/usr/share/doc/vt36/copyright" || fail "copyright lacks the licence"
grep -q "version=\"$version\"" "$root/usr/share/metainfo/com.example.vt36.metainfo.xml" || fail "metainfo release"
gzip -dc "$root/usr/share/doc/vt36/changelog.gz" | head -n1 | grep -qF "vt36 ($version)" || fail "changelog version"
# The Debian changelog points to the project's, which is there and names this release.
gzip -dc "$root/usr/share/doc/vt36/changelog.gz" | grep -qF /usr/share/doc/vt36/CHANGELOG.md.gz || fail "changelog points elsewhere"
gzip -dc "$root/usr/share/doc/vt36/CHANGELOG.md.gz" | grep -qF "## [$version]" || fail "CHANGELOG.md lacks $version"
# The unit runs the installed program, one line per instance, from the service's own port folder.
unit="$root/usr/lib/systemd/system/vt36-watch@.service"
grep -q '^ExecStart=/usr/bin/vt36ctl --port %i watch' "$unit" || fail "the unit's ExecStart"
grep -q '^Environment=VT36_PORT_DIR=/etc/vt36/ports' "$unit" || fail "the unit's port folder"
# Nothing installed names a placeholder address.
if grep -rlE 'example\.(com|org)|www\.example' "$root/usr/share" --include='*.xml' --include='*.desktop' \
     --include=copyright 2>/dev/null; then
  fail "a placeholder address in what the package installs"
fi

# Each man page gzipped, and each naming this release.
for page in vt36 vt36ctl vt36-sim; do
  gz="$root/usr/share/man/man1/$page.1.gz"
  [ -f "$gz" ] || fail "no man page $page.1.gz"
  gzip -dc "$gz" | grep -E '^\.TH ' | grep -qF "$page $version" || fail "$page.1 does not name $page $version"
done

# --version of each: the same version and the licence, without a display for the window.
for prog in vt36 vt36ctl vt36-sim; do
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$prog" --version)" ||
    fail "$prog --version failed"
  [ "$(head -n1 <<<"$out")" = "$prog $version" ] || fail "$prog --version says: $(head -n1 <<<"$out")"
  grep -q "GPL version 3 or later" <<<"$out" || fail "$prog --version names no licence"
done

# The window's other command line, still without a display: help, and a refusal.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
"${nodisplay[@]}" "$root/usr/bin/vt36" --help | grep -q '^Usage: vt36' || fail "vt36 --help"
rc=0
"${nodisplay[@]}" "$root/usr/bin/vt36" --port COM3 2>"$tmp/err" || rc=$?
[ "$rc" -eq 2 ] && grep -q "Try 'vt36 --help'" "$tmp/err" || fail "vt36 took an unknown option (status $rc)"

"$root/usr/bin/vt36ctl" list >"$tmp/list" || fail "vt36ctl list failed"
grep -q '^station_address' "$tmp/list" || fail "vt36ctl list lacks station_address"

# The installed simulator on COM3 of a port folder, read by the installed vt36ctl.
mkdir "$tmp/ports"
"$root/usr/bin/vt36-sim" --address 7 --link "$tmp/ports/COM3" >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
  [ -L "$tmp/ports/COM3" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$tmp/sim.err" >&2; fail "vt36-sim did not start"; }
  sleep 0.05
done
[ -L "$tmp/ports/COM3" ] || fail "vt36-sim made no link"
got="$(VT36_PORT_DIR="$tmp/ports" VT36_PORT_DEFAULTS=0 "$root/usr/bin/vt36ctl" --port COM3 --address 7 \
         get station_address)" || fail "vt36ctl get against vt36-sim failed"
[ "$got" = 7 ] || fail "vt36ctl read station_address $got, not 7"
# A server port loads the network module from the package's libdir: a refused loopback port is
# reported as the server's fault, never as a module that is missing.
module="$(cd "$root" && find usr/lib -name 'libvt36_serial_net.so' | head -n1)"
[ -n "$module" ] || fail "no network module under /usr/lib"
rc=0
"$root/usr/bin/vt36ctl" --port tcp://127.0.0.1:1 get temperature 2>"$tmp/net.err" || rc=$?
[ "$rc" -eq 3 ] && ! grep -q "network module" "$tmp/net.err" || fail "vt36ctl on a server port: status $rc, $(cat "$tmp/net.err")"
kill -TERM "$sim_pid"
wait "$sim_pid" || fail "vt36-sim did not stop cleanly"
sim_pid=""
[ ! -e "$tmp/ports/COM3" ] && [ ! -L "$tmp/ports/COM3" ] || fail "vt36-sim left its link"
echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes"
