#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/generate-tables.sh [build dir]: writes what is made from the settings and control tables
# and kept in the tree, so that a new setting is its row and its controls only:
#   docs/registers.md   the register list, between its markers (vt36_settings_doc);
#   translations/*.ts   every marked text of the window (lupdate: new texts in, gone ones out).
# Fails only when that changed a file from what was there: the file is then rewritten, and
# committing it is what is left to do. ./test.sh runs it.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/default}"
cd "$top"
cmake --build "$build" --target vt36_settings_doc >/dev/null

files=(docs/registers.md translations/*.ts)
before="$(cat "${files[@]}" | sha256sum)"

doc=docs/registers.md
begin='<!-- settings table: begin -->' end='<!-- settings table: end -->'
grep -qxF "$begin" "$doc" && grep -qxF "$end" "$doc" || { echo "generate-tables.sh: $doc lacks its markers" >&2; exit 1; }
table="$("$build/device/vt36_settings_doc")"
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
awk -v begin="$begin" -v end="$end" -v table="$table" '
  $0 == begin { print; print table; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }' "$doc" >"$tmp"
cat "$tmp" >"$doc"

cmake --build "$build" --target vt36_lupdate >/dev/null

if [ "$(cat "${files[@]}" | sha256sum)" != "$before" ]; then
  echo "generate-tables.sh: made again from the tables, these changed; check and commit them:" >&2
  git -c core.pager=cat diff --stat -- "${files[@]}" >&2 || true
  exit 1
fi
echo "generate-tables.sh: docs/registers.md and the .ts files match the tables"
