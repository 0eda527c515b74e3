#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the tool beside a simulated VT36 module.
#
#   ./run.sh           simulator linked as COM3, then the tool
#   ./run.sh --no-sim  the tool alone
#
# The tool takes no command line, so nothing else is passed on.
#
# The simulated module is served on a pseudo-terminal linked as COM3 in a temporary port folder
# (VT36_PORT_DIR), so it shows in the tool's port list beside the real ports; links you keep in
# your own port folder are carried over. It runs at 9600 8N1, station address 1. Simulator
# options go in VT36_SIM_ARGS, e.g. VT36_SIM_ARGS="--baud 19200 --verbose" ./run.sh
# (see build/default/sim/vt36-sim --help). When the tool exits, the simulator stops and its
# link and folder are removed.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$top"

use_sim=1
case "${1:-}" in
  "") ;;
  --no-sim) use_sim=0 ;;
  *) echo "usage: ./run.sh [--no-sim]" >&2; exit 2 ;;
esac

# What running and building need; the test tools come with ./test.sh.
"$top/scripts/install-deps.sh" run build
"$top/scripts/build.sh" default

tool="$top/build/default/app/vt36"
sim="$top/build/default/sim/vt36-sim"

if [ "$use_sim" -eq 0 ]; then
  [ -x "$tool" ] || { echo "run.sh: $tool was not built" >&2; exit 1; }
  exec "$tool"
fi

[ -x "$sim" ] || { echo "run.sh: $sim was not built" >&2; exit 1; }

portdir="$(mktemp -d "${TMPDIR:-/tmp}/vt36-ports-XXXXXX")"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$portdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Keep the user's own COM links; COM3 is the simulator's.
userdir="${VT36_PORT_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/vt36/ports}"
if [ -d "$userdir" ]; then
  for l in "$userdir"/COM*; do
    [ -e "$l" ] || [ -L "$l" ] || continue
    name="$(basename "$l")"
    [ "$name" = "COM3" ] && continue
    ln -s "$(readlink -f "$l")" "$portdir/$name" 2>/dev/null || true
  done
fi

# Word-split on purpose, never evaluated: options only.
read -r -a sim_args <<<"${VT36_SIM_ARGS:-}"
"$sim" --link "$portdir/COM3" "${sim_args[@]}" >"$portdir/.sim-path" &
sim_pid=$!
for _ in $(seq 100); do
  [ -L "$portdir/COM3" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "run.sh: the simulator did not start" >&2; sim_pid=""; exit 1; }
  sleep 0.05
done
[ -L "$portdir/COM3" ] || { echo "run.sh: the simulator made no link" >&2; exit 1; }
pts="$(head -n1 "$portdir/.sim-path")"
export VT36_PORT_DIR="$portdir"
echo "Simulated VT36 on $pts, linked as COM3 in $portdir (9600 8N1, address 1)"

if [ -x "$tool" ]; then
  status=0
  "$tool" || status=$?
  exit "$status"
fi

cat <<EOF
The tool ($tool) is not built yet; the simulator runs in the foreground.
Talk to it with, for example:
  mbpoll -m rtu -a 1 -b 9600 -P none -t 4 -0 -r 0 -c 5 -1 $portdir/COM3
Press Ctrl-C to stop it.
EOF
wait "$sim_pid" || true
sim_pid=""
