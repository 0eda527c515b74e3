#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# test_completion.sh <completion file> <vt36ctl>: the bash completion of vt36ctl, driven as bash
# drives it (COMP_WORDS, COMP_CWORD, then the function complete -p names), over a table of command
# lines: commands, options global and the command's own, setting keys, line values, ports of a
# temporary port folder (and --opt=value split at the = as bash splits it).
set -euo pipefail
file="$1" ctl="$(realpath "$2")"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/vt36-completion-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/ports" "$tmp/bin"
ln -s /dev/null "$tmp/ports/COM3"
ln -s /nonexistent "$tmp/ports/COM12"
echo 'tcp://127.0.0.1:4001' >"$tmp/ports/COM7"
ln -s "$ctl" "$tmp/bin/vt36ctl"
export VT36_PORT_DIR="$tmp/ports" VT36_PORT_DEFAULTS=0 PATH="$tmp/bin:$PATH"

# shellcheck source=/dev/null
source "$file"
compspec="$(complete -p vt36ctl)"
[[ "$compspec" == *"-F "* ]] || { echo "FAIL: complete -p vt36ctl: $compspec" >&2; exit 1; }
func="$(sed -E 's/.*-F ([^ ]+).*/\1/' <<<"$compspec")"

status=0
# the command line with the cursor at its last word (an empty last word: "_") | must offer | must not
cases=(
  "vt36ctl _|get set backup restore apply diff scan detect watch clock list help|--port"
  "vt36ctl ba|backup|get"
  "vt36ctl --port _|COM3 COM7 COM12|get"
  "vt36ctl --port COM3,|COM3,COM7 COM3,COM12|COM7"
  "vt36ctl --port = CO|COM3 COM7|"
  "vt36ctl --port COM3 _|get set watch|COM3"
  "vt36ctl --port = COM3 g|get|COM3"
  "vt36ctl --port COM3 get temp|temperature temp_correction|humidity"
  "vt36ctl --port COM3 set alarm_temp_h|alarm_temp_high=|temperature= alarm_temp_high"
  "vt36ctl --port COM3 set temp|temp_correction=|temperature="
  "vt36ctl --port COM3 watch hum|humidity hum_correction|"
  "vt36ctl --parity _|none odd even|"
  "vt36ctl --baud 96|9600|19200"
  "vt36ctl --stop-bits _|1 2|1.5"
  "vt36ctl --p|--port --parity|--all"
  "vt36ctl --port COM3 get --a|--all --address --addresses|"
  "vt36ctl --port COM3 watch --mq|--mqtt --mqtt-ca --mqtt-password-file|"
  "vt36ctl help re|restore restart reset|get"
)
for c in "${cases[@]}"; do
  IFS='|' read -r line want unwanted <<<"$c"
  read -ra COMP_WORDS <<<"$line"
  [ "${COMP_WORDS[-1]}" = _ ] && COMP_WORDS[-1]=""
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  # As bash runs it: without -e (a completion function's status is not the shell's).
  set +e
  "$func" vt36ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  set -e
  got=" ${COMPREPLY[*]} "
  for w in $want; do
    [[ "$got" == *" $w "* ]] || { echo "FAIL: '$line' offers [${got}], not $w" >&2; status=1; }
  done
  for w in $unwanted; do
    [[ "$got" != *" $w "* ]] || { echo "FAIL: '$line' offers $w: [${got}]" >&2; status=1; }
  done
done
[ "$status" = 0 ] && echo "${#cases[@]} completion cases hold"
exit "$status"
