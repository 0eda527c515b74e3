#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (clang) and runs each for a bounded time from its committed seed
# corpus: scripts/fuzz.sh [seconds per target, default 60]. New inputs go to a scratch folder, so
# the committed corpus only changes by hand; a crash leaves its input in build/fuzz/crashes/, to be
# fixed and then kept in fuzz/regressions/<name>/ (replayed by the reliability.Fuzz tests).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
secs="${1:-60}"
"$top/scripts/install-deps.sh"
cd "$top"
[ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz
cmake --build --preset fuzz --target fuzzers
export QT_QPA_PLATFORM=offscreen VT36_PORT_DEFAULTS=0
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build/fuzz/crashes
status=0
for corpus in fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  exe="build/fuzz/fuzz/fuzz_$name"
  [ -x "$exe" ] || { echo "no fuzzer for corpus $name"; status=1; continue; }
  scratch="build/fuzz/work/$name"
  rm -rf "$scratch"; mkdir -p "$scratch"
  echo "== fuzz_$name for ${secs}s"
  # Inputs that once found a fault seed the run too; they are replayed as tests as well.
  seeds=("$corpus")
  [ -d "fuzz/regressions/$name" ] && seeds+=("fuzz/regressions/$name")
  if ! "$exe" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="build/fuzz/crashes/${name}-" "$scratch" "${seeds[@]}" 2>"build/fuzz/$name.log"; then
    tail -n 40 "build/fuzz/$name.log"; status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "build/fuzz/$name.log" | sed "s/^/  $name /"
done
exit $status
