#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence line at the top of every tracked source file:
#   scripts/spdx.sh [--check]   lists the files without one and fails if there are any
#   scripts/spdx.sh --fix       adds "SPDX-License-Identifier: GPL-3.0-or-later" where it is missing
# Safe to run again: a file with any SPDX line in its first lines is left as it is (a file under
# another licence keeps its own). The line goes after a "#!" or "<?xml" first line, in the file's
# own comment form. Data files (fuzz inputs, JSON, pictures) and the Debian control texts, whose
# formats allow no comment first, are not source files here.
set -euo pipefail

# All in one function, read whole before it runs: --fix may rewrite this very file.
main() {
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  cd "$top"
  mode="${1:---check}"
  case "$mode" in
    --check | --fix) ;;
    *) echo "usage: scripts/spdx.sh [--check | --fix]" >&2; exit 2 ;;
  esac
  id="SPDX-License-Identifier: GPL-3.0-or-later"

  # The comment that carries the line in this file, or nothing for a file that is not source.
  style() {
    local f="$1" base="${1##*/}"
    case "$f" in
      fuzz/corpus/* | fuzz/regressions/*) return ;;
    esac
    case "$base" in
      *.cpp | *.cc | *.h | *.hpp | *.h.in) echo "//" ;;
      CMakeLists.txt | *.cmake | *.sh | *.py | *.desktop) echo "#" ;;
      *.[1-8] | *.[1-8].in) echo '.\"' ;;
      *.svg | *.qrc | *.ui | *.xml | *.xml.in) echo "xml" ;;
      *.*) ;;
      *) [ "$(head -c 2 "$f")" = "#!" ] && echo "#" ;;
    esac
    return 0
  }

  missing=()
  while IFS= read -r -d '' f; do
    [ -f "$f" ] && [ -s "$f" ] || continue
    s="$(style "$f")"
    [ -n "$s" ] || continue
    head -n 3 "$f" | grep -q 'SPDX-License-Identifier:' && continue
    missing+=("$f")
    [ "$mode" = --fix ] || continue
    if [ "$s" = xml ]; then line="<!-- $id -->"; else line="$s $id"; fi
    first="$(head -n 1 "$f")"
    after=0
    case "$first" in
      "#!"*) after=1 ;;
      "<?xml"*) [ "$s" = xml ] && after=1 ;;
    esac
    tmp="$(mktemp)"
    awk -v line="$line" -v after="$after" 'NR == 1 && !after { print line } { print } NR == 1 && after { print line }' \
      "$f" >"$tmp"
    # Written through the file, so it keeps its mode.
    cat "$tmp" >"$f"
    rm -f "$tmp"
  done < <(git ls-files -z)

  if [ "$mode" = --fix ]; then
    echo "spdx.sh: added the licence line to ${#missing[@]} files"
    exit 0
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    printf '%s\n' "${missing[@]}" >&2
    echo "spdx.sh: ${#missing[@]} source files have no SPDX-License-Identifier line (scripts/spdx.sh --fix adds it)" >&2
    exit 1
  fi
  echo "spdx.sh: every source file names its licence"
}

main "$@"; exit
