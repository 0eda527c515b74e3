#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# test_manpages.sh <program> <page> [<program> <page>]...: every option a program's --help names is
# described in its hand-written man page, so the page cannot fall behind the program.
set -euo pipefail
status=0
while [ $# -ge 2 ]; do
  prog="$1" page="$2"
  shift 2
  help="$("$prog" --help)"
  mapfile -t opts < <(grep -oE '(^|[[:space:](])--[a-z][a-z0-9-]*' <<<"$help" | grep -oE -- '--[a-z0-9-]+' | sort -u)
  [ ${#opts[@]} -gt 0 ] || { echo "FAIL: $prog --help names no option" >&2; exit 1; }
  for opt in "${opts[@]}"; do
    # In roff every hyphen of an option is written \-.
    if ! grep -qF -- "${opt//-/\\-}" "$page"; then
      echo "FAIL: $(basename "$page") does not describe $opt (from $(basename "$prog") --help)" >&2
      status=1
    fi
  done
done
exit "$status"
