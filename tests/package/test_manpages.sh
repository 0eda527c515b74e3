#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# test_manpages.sh <program> <page> [<program> <page>]...: every option a program's --help names
# (with its commands' help, for a program that has commands) is in its man page, and every option
# the page's OPTIONS section describes is one the program's help names: neither can fall behind
# the other. Each page also has the sections a site looks for.
set -euo pipefail
status=0
options() { grep -oE -- '(^|[^a-z0-9-])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u; }
while [ $# -ge 2 ]; do
  prog="$1" page="$2"
  shift 2
  name="$(basename "$prog")"
  help="$("$prog" --help)"
  # A program with commands: each command's own help belongs to its help too.
  if grep -q '^Commands:' <<<"$help"; then
    for c in $(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -nE 's/^  ([a-z]+) .*/\1/p'); do
      help+=$'\n'"$("$prog" help "$c")"
    done
  fi
  mapfile -t from_help < <(options <<<"$help")
  [ ${#from_help[@]} -gt 0 ] || { echo "FAIL: $name --help names no option" >&2; exit 1; }
  # The page as text: roff's \- is a hyphen, font changes go.
  text="$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")"
  for opt in "${from_help[@]}"; do
    grep -qF -- "$opt" <<<"$text" || { echo "FAIL: $(basename "$page") lacks $opt (from $name --help)" >&2; status=1; }
  done
  mapfile -t from_page < <(sed -n '/^\.SH OPTIONS/,/^\.SH /p' <<<"$text" | options)
  [ ${#from_page[@]} -gt 0 ] || { echo "FAIL: $(basename "$page") describes no option" >&2; status=1; }
  for opt in "${from_page[@]}"; do
    printf '%s\n' "${from_help[@]}" | grep -qxF -- "$opt" ||
      { echo "FAIL: $(basename "$page") describes $opt, which $name --help does not name" >&2; status=1; }
  done
  for section in OPTIONS ENVIRONMENT FILES '"EXIT STATUS"|EXIT STATUS' EXAMPLES '"SEE ALSO"|SEE ALSO'; do
    grep -qE "^\.SH ($section)\$" "$page" || { echo "FAIL: $(basename "$page") has no section $section" >&2; status=1; }
  done
done
exit "$status"
