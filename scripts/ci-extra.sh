#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Extra CI stage, after ./test.sh: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails its test), then each libFuzzer target for a bounded
# time from its committed corpus: scripts/ci-extra.sh [fuzz seconds per target, default 60].
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
secs="${1:-60}"
cd "$top"
"$top/scripts/install-deps.sh"

start=$SECONDS
echo "== sanitizer build"
[ -f build/asan/CMakeCache.txt ] || cmake --preset asan
cmake --build --preset asan
echo "== test suite under ASan/UBSan"
status=0
QT_QPA_PLATFORM=offscreen VT36_PORT_DEFAULTS=0 ctest --preset asan || status=$?
"$top/scripts/retried-tests.sh" "$top/build/asan"
[ "$status" = 0 ] || exit "$status"
asan_done=$SECONDS
echo "== sanitizer stage: $((asan_done - start)) s"

echo "== fuzzing, ${secs} s per target"
"$top/scripts/fuzz.sh" "$secs"
echo "== fuzz stage: $((SECONDS - asan_done)) s; ci-extra total: $((SECONDS - start)) s"
