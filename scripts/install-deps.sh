#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs whatever is missing from scripts/packages.txt (apt-get as root, or via sudo):
#   scripts/install-deps.sh [run] [build] [test]     the sections named; all three without arguments
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/packages.txt"
sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(run build test)
for s in "${sections[@]}"; do
  grep -qx "\[$s\]" "$list" || { echo "install-deps.sh: no section [$s] in $list" >&2; exit 2; }
done

# The names in the sections asked for: comments and blank lines skipped, a [section] line switches.
mapfile -t wanted < <(awk -v want=" ${sections[*]} " '
  { sub(/#.*/, ""); gsub(/[ \t]+/, "") }
  /^\[.*\]$/ { name = substr($0, 2, length($0) - 2); on = index(want, " " name " ") > 0; next }
  on && $0 != "" { print }' "$list")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
