#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# mbpoll (libmodbus inside) as an independent Modbus master against vt36-sim on a pty.
# Usage: mbpoll_test.sh <vt36-sim> <case>
set -uo pipefail
sim="$1"; case_name="$2"
export VT36_PORT_DEFAULTS=0
dir="$(mktemp -d /tmp/vt36-mbpoll-XXXXXX)"
export VT36_PORT_DIR="$dir"
port="$dir/COM3"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

start_sim() {
  "$sim" --no-drift --link "$port" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  pid=$!
  for _ in $(seq 100); do [ -L "$port" ] && return 0; sleep 0.02; done
  echo "simulator did not make its link"; cat "$dir/sim.err"; exit 1
}
# The Modbus TCP port of a simulator started with --modbus-tcp 0 (its second line of output).
tcp_port() {
  for _ in $(seq 100); do
    url="$(sed -n 2p "$dir/sim.out")"
    [ -n "$url" ] && { echo "${url##*:}"; return 0; }
    sleep 0.02
  done
  echo "simulator printed no Modbus TCP URL" >&2; cat "$dir/sim.err" >&2; exit 1
}
tcp_poll() { timeout 10 mbpoll -m tcp -p "$tcp" -t 4 -0 -1 -o 1 "$@" 127.0.0.1; }
# tcp_write VALUE OPTIONS...: mbpoll takes the values after the host.
tcp_write() { v="$1"; shift; timeout 10 mbpoll -m tcp -p "$tcp" -t 4 -0 -1 -o 1 "$@" 127.0.0.1 "$v"; }
# mbpoll with the module's default line: 9600 8N1, address 1, 0-based references.
poll() { timeout 10 mbpoll -m rtu -a 1 -b 9600 -P none -s 1 -t 4 -0 -1 -o 0.5 "$@"; }
fail() { echo "FAIL: $*"; echo "--- mbpoll output:"; cat "$dir/out"; exit 1; }
expect_line() { grep -qF -- "$1" "$dir/out" || fail "expected '$1'"; }

case "$case_name" in
  read_temperature)
    start_sim
    poll -r 0 -c 1 "$port" >"$dir/out" 2>&1 || fail "mbpoll failed"
    expect_line $'[0]: \t235'
    ;;
  set_and_read_back)
    start_sim
    poll -r 155 "$port" 321 >"$dir/out" 2>&1 || fail "write failed"
    poll -r 155 -c 1 "$port" >"$dir/out" 2>&1 || fail "read failed"
    expect_line $'[155]: \t321'
    ;;
  multi_register_read)
    start_sim --address 7
    timeout 10 mbpoll -m rtu -a 7 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 5 "$port" >"$dir/out" 2>&1 || fail "mbpoll failed"
    for l in $'[0]: \t235' $'[1]: \t452' $'[4]: \t0'; do expect_line "$l"; done
    poll -r 30 -c 2 "$port" >"$dir/out" 2>&1 && fail "address 1 must get no answer"
    ;;
  exception_for_unknown_register)
    start_sim
    poll -r 8 -c 1 "$port" >"$dir/out" 2>&1 && fail "read of a hole must fail"
    grep -qi "illegal data address" "$dir/out" || fail "expected an illegal data address exception"
    ;;
  wrong_baud_times_out)
    start_sim
    timeout 10 mbpoll -m rtu -a 1 -b 19200 -P none -t 4 -0 -1 -o 0.5 -r 0 "$port" >"$dir/out" 2>&1 && fail "must not answer at 19200"
    grep -qi "timed out" "$dir/out" || fail "expected a timeout"
    ;;
  sigterm_removes_link)
    start_sim
    kill -TERM "$pid"; wait "$pid"; rc=$?; pid=""
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; exit 1; }
    [ -e "$port" ] || [ -L "$port" ] && { echo "FAIL: link left behind"; exit 1; }
    ;;
  sigterm_with_reply_pending)
    # One request heard, its reply a minute away: SIGTERM still ends the program at once.
    start_sim --slow 60000
    timeout 5 mbpoll -m rtu -a 1 -b 9600 -P none -t 4 -0 -1 -o 3 -r 0 -c 1 "$port" >"$dir/out" 2>&1 &
    client=$!
    sleep 0.5
    start=$(date +%s%N)
    kill -TERM "$pid"; wait "$pid"; rc=$?; pid=""
    took=$(( ($(date +%s%N) - start) / 1000000 ))
    kill "$client" 2>/dev/null; wait "$client" 2>/dev/null
    [ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc"; exit 1; }
    [ "$took" -lt 1000 ] || { echo "FAIL: stopped $took ms after SIGTERM"; exit 1; }
    [ -L "$port" ] && { echo "FAIL: link left behind"; exit 1; }
    ;;
  bad_option_changes_nothing)
    "$sim" --link "$port" --baud 43000 >"$dir/out" 2>&1; rc=$?
    [ "$rc" -eq 2 ] || fail "exit status $rc, expected 2"
    [ -L "$port" ] && fail "a link was made"
    grep -q "unknown module baud rate" "$dir/out" || fail "no clear message"
    ;;
  line_of_modules)
    # Three modules from 1,4-5 with IDs from 100: each answers its own address with its own ID.
    start_sim --address 1,4-5 --hardware-id 100
    for pair in 1:100 4:101 5:102; do
      a="${pair%%:*}"; id="${pair##*:}"
      timeout 10 mbpoll -m rtu -a "$a" -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 33 -c 1 "$port" >"$dir/out" 2>&1 || fail "address $a"
      expect_line $'[33]: \t'"$id"
    done
    timeout 10 mbpoll -m rtu -a 2 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 33 -c 1 "$port" >"$dir/out" 2>&1 && fail "address 2 must not answer"
    ;;
  switch_for_one_module)
    # --on scopes the switches that follow: 2 silent, 3 slow and refusing one setting, 1 as usual.
    start_sim --address 1-3 --on 2 --silent --on 3 --slow 50 --refuse alarm_temp_high --on all --delay 3
    timeout 10 mbpoll -m rtu -a 1 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 155 "$port" 321 >"$dir/out" 2>&1 || fail "module 1 write"
    timeout 10 mbpoll -m rtu -a 2 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 1 "$port" >"$dir/out" 2>&1 && fail "module 2 must be silent"
    timeout 10 mbpoll -m rtu -a 3 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 1 "$port" >"$dir/out" 2>&1 || fail "module 3 read"
    timeout 10 mbpoll -m rtu -a 3 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 155 "$port" 321 >"$dir/out" 2>&1 && fail "module 3 must refuse"
    grep -qi "failure" "$dir/out" || fail "expected a slave device failure"
    ;;
  rate_for_one_module)
    # Module 2 runs at 19200 on the same line: each answers at its own rate only.
    start_sim --address 1,2 --on 2 --baud 19200
    timeout 10 mbpoll -m rtu -a 1 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 1 "$port" >"$dir/out" 2>&1 || fail "module 1 at 9600"
    timeout 10 mbpoll -m rtu -a 2 -b 9600 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 1 "$port" >"$dir/out" 2>&1 && fail "module 2 must not answer at 9600"
    timeout 10 mbpoll -m rtu -a 2 -b 19200 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 1 "$port" >"$dir/out" 2>&1 || fail "module 2 at 19200"
    timeout 10 mbpoll -m rtu -a 1 -b 19200 -P none -t 4 -0 -1 -o 0.5 -r 0 -c 1 "$port" >"$dir/out" 2>&1 && fail "module 1 must not answer at 19200"
    ;;
  bad_line_options)
    for args in "--address 1,1" "--address 0-3" "--address 1-3 --on 4 --silent" "--address 1,2 --hardware-id 65535" \
                "--refuse no_such_key" "--refuse hardware_id" "--refuse alarm_temp_high:0"; do
      # shellcheck disable=SC2086
      "$sim" --link "$port" $args >"$dir/out" 2>&1; rc=$?
      [ "$rc" -eq 2 ] || fail "$args: exit status $rc, expected 2"
      [ -L "$port" ] && fail "$args: a link was made"
      grep -q "^vt36-sim: " "$dir/out" || fail "$args: no message"
    done
    ;;
  tcp_read_and_write)
    # The same modules on the pty and on Modbus TCP: a write through one is read through the other.
    start_sim --address 1,7 --hardware-id 100 --modbus-tcp 0
    tcp="$(tcp_port)"
    tcp_poll -a 7 -r 0 -c 5 >"$dir/out" 2>&1 || fail "read over Modbus TCP"
    for l in $'[0]: \t235' $'[1]: \t452' $'[4]: \t0'; do expect_line "$l"; done
    tcp_poll -a 7 -r 33 -c 1 >"$dir/out" 2>&1 || fail "hardware ID over Modbus TCP"
    expect_line $'[33]: \t101'
    tcp_write 321 -a 1 -r 155 >"$dir/out" 2>&1 || fail "write over Modbus TCP"
    poll -r 155 -c 1 "$port" >"$dir/out" 2>&1 || fail "read back on the pty"
    expect_line $'[155]: \t321'
    ;;
  tcp_gateway_exceptions)
    # A module's own exception passes through; no answer on the line is 0B from the gateway.
    start_sim --address 1,2 --on 2 --silent --modbus-tcp 0
    tcp="$(tcp_port)"
    tcp_poll -a 1 -r 8 -c 1 >"$dir/out" 2>&1 && fail "read of a hole must fail"
    grep -qi "illegal data address" "$dir/out" || fail "expected an illegal data address exception"
    for a in 2 9; do
      tcp_poll -a "$a" -r 0 -c 1 >"$dir/out" 2>&1 && fail "address $a must not answer"
      grep -qi "target device failed to respond" "$dir/out" || fail "address $a: expected exception 0B"
    done
    ;;
  tcp_bad_port)
    "$sim" --link "$port" --modbus-tcp 70000 >"$dir/out" 2>&1; rc=$?
    [ "$rc" -eq 2 ] || fail "exit status $rc, expected 2"
    [ -L "$port" ] && fail "a link was made"
    grep -q "^vt36-sim: --modbus-tcp" "$dir/out" || fail "no clear message"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "ok: $case_name"
