#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package as a site would (apt install ./vt36_*.deb), runs the installed
# programs, and removes the package again: scripts/check-install.sh [build dir]. For a throwaway
# machine (CI, as root); a vt36 package installed already is left alone and the check skipped.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/default}"
version="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$build/vt36_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "check-install.sh: $deb was not made (run scripts/check-package.sh)" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "check-install.sh: needs root to install; skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' vt36 2>/dev/null | grep -q "ok installed"; then
  echo "check-install.sh: a vt36 package is installed already; left alone, check skipped"
  exit 0
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vt36-install-XXXXXX")"
sim=""
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vt36 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== apt-get install ./$(basename "$deb")"
cp "$deb" "$work/"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$work/$(basename "$deb")" >/dev/null

echo "== the installed programs"
for p in vt36 vt36ctl vt36-sim; do
  out="$(QT_QPA_PLATFORM=offscreen "/usr/bin/$p" --version)"
  first="$(head -1 <<<"$out")"
  [ "$first" = "$p $version" ] || { echo "check-install.sh: $p --version says '$first'" >&2; exit 1; }
  grep -q "GPL version 3 or later" <<<"$out" || { echo "check-install.sh: $p names no licence" >&2; exit 1; }
  echo "$first"
done
for m in vt36 vt36ctl vt36-sim; do
  [ -f "/usr/share/man/man1/$m.1.gz" ] || { echo "check-install.sh: no man page for $m" >&2; exit 1; }
done

# The installed simulator and vt36ctl on it, directly and through the installed network module.
/usr/bin/vt36-sim --link "$work/COM3" --no-drift >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
device="$(head -1 "$work/sim.out")"
[ -n "$device" ] || { echo "check-install.sh: the installed vt36-sim did not start" >&2; cat "$work/sim.err" >&2; exit 1; }
got="$(VT36_PORT_DIR="$work" VT36_PORT_DEFAULTS=0 /usr/bin/vt36ctl --port COM3 get hardware_id)"
[ "$got" = "36017" ] || { echo "check-install.sh: vt36ctl get hardware_id said '$got'" >&2; exit 1; }
echo "vt36ctl on vt36-sim: hardware_id $got"
# A serial server in front of the same line: the installed vt36ctl finds its network module.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "FILE:$device,raw,echo=0" &
relay=$!
trap 'kill "$relay" 2>/dev/null || true; cleanup' EXIT
got=""
for _ in $(seq 20); do
  got="$(/usr/bin/vt36ctl --port "tcp://127.0.0.1:$port" get temperature 2>/dev/null)" && break
  sleep 0.2 # the relay may not listen yet
done
[ -n "$got" ] || { echo "check-install.sh: vt36ctl over tcp:// read nothing" >&2; exit 1; }
echo "vt36ctl through a serial server: temperature $got"

echo "== apt-get purge vt36"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vt36 >/dev/null
[ ! -e /usr/bin/vt36ctl ] || { echo "check-install.sh: /usr/bin/vt36ctl is left after purge" >&2; exit 1; }
echo "installed, ran and removed: $(basename "$deb")"
