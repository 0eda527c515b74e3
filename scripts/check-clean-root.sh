#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/check-clean-root.sh [build dir]: a bare Debian 12 (debootstrap --variant=minbase) in a
# temporary folder, the package installed there with apt as a site would, then what a site uses
# checked inside it: man vt36ctl with its sections, vt36ctl's bash completion as bash-completion
# loads it, the service unit through systemd-analyze verify, and the programs themselves. The host
# is left alone. Needs root and debootstrap; the downloaded packages are kept in
# <build dir>/clean-root-cache for the next run.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$top/build/default}" && pwd)"
# The archive this machine's own apt uses (the first Debian entry of its sources), so the root
# is made from what the machine is allowed to reach.
machine_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '/^URIs:/ && $2 ~ /\/debian\/?$/ { print $2; exit }' "$f"
  done | head -n 1
  if [ -f /etc/apt/sources.list ]; then
    grep -hE '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+/debian/?[[:space:]]' /etc/apt/sources.list |
      awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' | head -n 1 || true
  fi
  return 0
}
mirror="${VT36_DEBIAN_MIRROR:-$(machine_mirror | head -n 1)}"
mirror="${mirror:-http://deb.debian.org/debian}"
version="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$build/vt36_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "check-clean-root.sh: $deb was not made (run scripts/check-package.sh)" >&2; exit 1; }
if [ "$(id -u)" != 0 ]; then
  echo "check-clean-root.sh: needs root for debootstrap and chroot; skipped"
  exit 0
fi
command -v debootstrap >/dev/null || { echo "check-clean-root.sh: no debootstrap (scripts/install-deps.sh test)" >&2; exit 1; }

root="$(mktemp -d "${TMPDIR:-/tmp}/vt36-clean-root-XXXXXX")"
# A root filesystem is open to all (man-db's cache runs as the user man).
chmod 755 "$root"
log="$root.log"
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$root/proc" 2>/dev/null || true
  rm -rf --one-file-system "$root"
  rm -f "$log"
}
trap cleanup EXIT
fail() {
  [ -s "$log" ] && tail -20 "$log" >&2
  echo "check-clean-root.sh: $*" >&2
  exit 1
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== debootstrap bookworm (minbase) into $root"
mkdir -p "$build/clean-root-cache"
debootstrap --variant=minbase --cache-dir="$build/clean-root-cache" bookworm "$root" "$mirror" \
  >"$log" 2>&1 || fail "debootstrap failed"
mount -t proc proc "$root/proc" && mounted=1
# Nothing installed here starts a service.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

echo "== apt-get install ./$(basename "$deb") (and man-db, bash-completion, systemd to check with)"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq >"$log" 2>&1 || fail "apt-get update failed"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" man-db bash-completion systemd >"$log" 2>&1 || fail "apt-get install failed"
echo "$(in_root dpkg-query -W | wc -l) packages installed"

echo "== the programs"
for p in vt36ctl vt36-sim; do
  first="$(in_root "/usr/bin/$p" --version | head -1)"
  [ "$first" = "$p $version" ] || fail "$p --version says '$first'"
done
in_root env QT_QPA_PLATFORM=offscreen /usr/bin/vt36 --version | head -1 | grep -qx "vt36 $version" || fail "vt36 --version"
in_root /usr/bin/vt36ctl list | grep -q '^station_address' || fail "vt36ctl list"

echo "== man vt36ctl"
page="$(in_root man -P cat vt36ctl 2>/dev/null)" || fail "man vt36ctl failed"
for want in ENVIRONMENT VT36_PORT_DIR FILES "EXIT STATUS" EXAMPLES "SEE ALSO" vt36-watch@.service; do
  grep -qF "$want" <<<"$page" || fail "man vt36ctl lacks $want"
done
for p in vt36 vt36-sim; do in_root man -P cat "$p" >/dev/null 2>&1 || fail "man $p failed"; done

echo "== bash completion, loaded as bash-completion loads it"
compspec="$(in_root bash -c '. /usr/share/bash-completion/bash_completion; __load_completion vt36ctl; complete -p vt36ctl')" ||
  fail "bash-completion does not load vt36ctl's completion"
grep -q -- '-F _vt36ctl' <<<"$compspec" || fail "complete -p vt36ctl: $compspec"
cp "$top/tests/package/test_completion.sh" "$root/tmp/"
in_root bash /tmp/test_completion.sh /usr/share/bash-completion/completions/vt36ctl /usr/bin/vt36ctl ||
  fail "completion cases in the installed root"

echo "== vt36-watch@.service"
[ -f "$root/usr/lib/systemd/system/vt36-watch@.service" ] || fail "no vt36-watch@.service"
[ -f "$root/usr/share/doc/vt36/examples/watch.conf" ] || fail "no example configuration"
# An instance as a site enables it, with the example configuration in place.
mkdir -p "$root/etc/vt36/ports"
cp "$root/usr/share/doc/vt36/examples/watch.conf" "$root/etc/vt36/watch.conf"
in_root systemd-analyze verify vt36-watch@COM3.service || fail "systemd-analyze verify vt36-watch@COM3.service"
line="$(in_root systemctl show -p ExecStart --value vt36-watch@COM3.service 2>/dev/null || true)"
[ -z "$line" ] || grep -q -- '--port COM3' <<<"$line" || fail "the instance's command line: $line"
in_root systemctl enable vt36-watch@COM3.service >/dev/null 2>&1 || fail "systemctl enable vt36-watch@COM3"
[ -L "$root/etc/systemd/system/multi-user.target.wants/vt36-watch@COM3.service" ] || fail "enable made no link"

echo "== apt-get purge vt36"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vt36 >"$log" 2>&1 || fail "purge failed"
[ ! -e "$root/usr/bin/vt36ctl" ] || fail "/usr/bin/vt36ctl is left after purge"
echo "a clean Debian 12 root installed, used and removed $(basename "$deb")"
