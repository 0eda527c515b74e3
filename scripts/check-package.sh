#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package and checks it as a distribution would: scripts/check-package.sh [build dir]
# (default build/default, already configured). The metainfo through appstreamcli (no network), the
# menu entry through desktop-file-validate, the whole package through lintian, where an error fails.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/default}"
cmake --build "$build" --target package
version="$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
deb="$build/vt36_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "check-package.sh: $deb was not made" >&2; exit 1; }

root="$(mktemp -d "${TMPDIR:-/tmp}/vt36-deb-XXXXXX")"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
# The metainfo with what it names: the desktop entry and the icon, as installed.
appstreamcli validate-tree --no-net "$root"
echo "== desktop-file-validate"
desktop-file-validate "$root"/usr/share/applications/*.desktop
echo "== lintian"
lintian --fail-on error --display-info "$deb"
echo "== $(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
