#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# After a CTest run with retries: names every case that failed a try, with the end of that try's
# output, so that a case that passed only on a retry stays visible in the log:
# scripts/retried-tests.sh BUILD_DIR. Prints nothing when every case passed at its first try.
set -euo pipefail
log="${1:?usage: scripts/retried-tests.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); out = ""; inOut = 0; next }
  /^Output:$/ { inOut = 1; out = ""; next }
  /^<end of output>$/ { inOut = 0; next }
  inOut && /^-+$/ { next }
  inOut { lines[++n % 15] = $0; count = n; next }
  /^Test Failed\.$/ || /^Test Fail/ {
    failed++
    printf "== failed a try: %s\n", name
    first = count > 15 ? count - 14 : 1
    for (i = first; i <= count; i++) print "   " lines[i % 15]
    n = 0; count = 0
    next
  }
  /^Test Passed\.$/ { n = 0; count = 0 }
  END { if (failed) printf "retried-tests.sh: %d failed tries in %s\n", failed, FILENAME }
' "$log"
