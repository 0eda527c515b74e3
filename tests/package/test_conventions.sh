#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# test_conventions.sh <vt36> <vt36ctl> <vt36-sim>: the three programs read their command lines the
# same way. One table of cases, each run against every program with that program's own option.
set -euo pipefail
declare -A path=([vt36]="$1" [vt36ctl]="$2" [vt36-sim]="$3")
# An option with a value each program takes, a good value and a bad one, and a switch.
declare -A opt=([vt36]=--lang [vt36ctl]=--baud [vt36-sim]=--baud)
declare -A good=([vt36]=en [vt36ctl]=19200 [vt36-sim]=19200)
declare -A flag=([vt36]=--help [vt36ctl]=--json [vt36-sim]=--twice)
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vt36-conventions-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
status=0

# name | arguments (@O option, @G its good value, @F the switch) | stdout to | status | text | where
cases=(
  "help|--help|file|0|^Usage: @P|out"
  "short help|-h|file|0|^Usage: @P|out"
  "version|--version|file|0|^@P [0-9]|out"
  "help to a full disk|--help|full|1|standard output|err"
  "version to a full disk|--version|full|1|standard output|err"
  "value after =|@O=@G --version|file|0|^@P [0-9]|out"
  "value apart|@O @G --version|file|0|^@P [0-9]|out"
  "value missing|@O|file|2|@O needs |err"
  "switch given a value|@F=1|file|2|@F takes no value|err"
  "unknown option|--no-such-option|file|2|unknown option --no-such-option|err"
  "unknown short option|-q|file|2|unknown option -q|err"
  "unknown option with a value|--no-such-option=1|file|2|unknown option --no-such-option|err"
  "usage points to --help|--no-such-option|file|2|Try '@P --help'|err"
)

for prog in vt36 vt36ctl vt36-sim; do
  for c in "${cases[@]}"; do
    IFS='|' read -r name argv where want text stream <<<"$c"
    sub() { local s="${1//@O/${opt[$prog]}}"; s="${s//@G/${good[$prog]}}"; s="${s//@F/${flag[$prog]}}"; echo "${s//@P/$prog}"; }
    read -ra args <<<"$(sub "$argv")"
    pattern="$(sub "$text")"
    out=/dev/full
    [ "$where" = file ] && out="$tmp/out"
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${path[$prog]}" "${args[@]}" >"$out" 2>"$tmp/err" || rc=$?
    file="$tmp/err"
    [ "$stream" = out ] && file="$tmp/out"
    if [ "$rc" != "$want" ] || ! grep -qE -- "$pattern" "$file"; then
      echo "FAIL: $prog, $name ($(sub "$argv")): status $rc (want $want), $stream: $(head -c 300 "$file")" >&2
      status=1
    fi
  done
done
# Arguments come back byte for byte through the parser, whatever their encoding: vt36ctl quotes
# a command that is not UTF-8 with its byte escaped, and takes --set's KEY=VALUE apart from clock's
# bare --set.
rc=0
"${path[vt36ctl]}" help $'re\xffset' 2>"$tmp/err" >/dev/null || rc=$?
[ "$rc" = 2 ] && grep -qF "unknown command 're\xffset'" "$tmp/err" ||
  { echo "FAIL: vt36ctl help <not UTF-8>: status $rc, $(cat "$tmp/err")" >&2; status=1; }
for args in "--set=baud_rate" "--set baud_rate=9600 --set=x"; do
  rc=0
  # shellcheck disable=SC2086
  "${path[vt36ctl]}" $args apply f.json 2>"$tmp/err" >/dev/null || rc=$?
  [ "$rc" = 2 ] && grep -qF -- "--set takes KEY=VALUE" "$tmp/err" ||
    { echo "FAIL: vt36ctl $args: status $rc, $(cat "$tmp/err")" >&2; status=1; }
done
[ "$status" = 0 ] && echo "${#cases[@]} conventions hold for vt36, vt36ctl and vt36-sim"
exit "$status"
