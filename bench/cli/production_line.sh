#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A production line on simulated modules: 50 modules on 4 lines (13, 13, 12, 12) commissioned
# from one golden file with a report, backups and records; then a check of the bus against the
# golden file, each module read back by the independent pymodbus reader where it is installed.
#   bench/cli/production_line.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$top/build/default}"
ctl="$build/cli/vt36ctl"
sim="$build/sim/vt36-sim"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/ports"
export VT36_PORT_DIR="$work/ports" VT36_PORT_DEFAULTS=0
lists=(1-13 1-13 1-12 1-12)
for i in 0 1 2 3; do
    "$sim" --link "$work/ports/COM$((i + 1))" --address "${lists[$i]}" --hardware-id $((1000 * (i + 1))) \
        --no-drift >"$work/sim$i.out" 2>&1 &
    pids+=($!)
done
for i in 1 2 3 4; do
    for _ in $(seq 50); do [ -e "$work/ports/COM$i" ] && break; sleep 0.05; done
done
# The golden module: the first of COM1, set up by hand, its calibration its own.
"$ctl" --port COM1 set alarm_temp_high=31.5 relay_mode=mode2 temp_correction=-0.3 hum_correction=1.2 >/dev/null
"$ctl" --port COM1 backup "$work/golden.json"
start=$(date +%s.%N)
set +e
"$ctl" --port COM1:1-13,COM2:1-13,COM3:1-12,COM4:1-12 apply "$work/golden.json" \
    --report "$work/line.csv" --certificates "$work/records" --operator bench >"$work/apply.out"
status=$?
set -e
end=$(date +%s.%N)
pass=$(grep -c '^PASS ' "$work/apply.out" || true)
echo "apply: 50 modules on 4 lines in $(echo "$end - $start" | bc) s, exit $status, $pass PASS"
tail -1 "$work/apply.out"
echo "report rows: $(($(wc -l <"$work/line.csv") - 1)), backups: $(ls "$work/line-backups" | wc -l), records: $(ls "$work/records" | grep -c -v summary)"
start=$(date +%s.%N)
"$ctl" --port COM1:1-13,COM2:1-13,COM3:1-12,COM4:1-12 apply "$work/golden.json" --check | tail -1
end=$(date +%s.%N)
echo "check: $(echo "$end - $start" | bc) s"
# Read back by an independent Modbus master (mbpoll, libmodbus) where it is installed: every module
# holds the golden alarm_temp_high (0x9B) and relay_mode (0x33), and its own calibration (0x97,
# 0x98: only the golden module's are -0.3 and 1.2).
if command -v mbpoll >/dev/null; then
    confirmed=0
    for i in 0 1 2 3; do
        dev="$(readlink "$work/ports/COM$((i + 1))")"
        last="${lists[$i]#1-}"
        for a in $(seq "$last"); do
            poll() { timeout 5 mbpoll -m rtu -b 9600 -P none -a "$a" -0 -r "$1" -c "$2" -t 4 -1 "$dev" |
                grep '^\[' | awk '{print $2}' | tr '\n' ' '; }
            want="0 0 "
            [ "$i" = 0 ] && [ "$a" = 1 ] && want="65533 12 " # -0.3 and 1.2
            [ "$(poll 155 1)" = "315 " ] && [ "$(poll 51 1)" = "2 " ] && [ "$(poll 151 2)" = "$want" ] &&
                confirmed=$((confirmed + 1))
        done
    done
    echo "mbpoll: $confirmed of 50 modules hold the golden settings and their own calibration"
fi
