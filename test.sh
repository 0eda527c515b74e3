#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$top/scripts/install-deps.sh" run build test
"$top/scripts/build.sh" default
cd "$top"
# The register list and the .ts files are made from the tables; a change there is to be committed.
status=0
"$top/scripts/generate-tables.sh" "$top/build/default" || status=1
export QT_QPA_PLATFORM=offscreen
export VT36_PORT_DEFAULTS=0
# No tests found is a failure, not a pass. A case that failed a try is named either way.
ctest --preset default --no-tests=error "$@" || status=$?
"$top/scripts/retried-tests.sh" "$top/build/default"
exit "$status"
