#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures (once, see below) and builds one CMake preset incrementally: scripts/build.sh [preset]
# CI builds (CI set, as CI runners do, or VT36_WERROR=ON) treat compiler warnings as errors.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
werror="${VT36_WERROR:-}"
if [ -z "$werror" ] && [ -n "${CI:-}" ]; then
  werror=ON
fi
cd "$top"
cache="build/$preset/CMakeCache.txt"
# Configured again while the tests were left out for want of GoogleTest, so they come in once it
# is installed.
if [ ! -f "$cache" ] || [ -n "$werror" ] || grep -qx 'VT36_TESTS_LEFT_OUT:INTERNAL=ON' "$cache"; then
  cmake --preset "$preset" ${werror:+"-DVT36_WERROR=$werror"}
fi
cmake --build --preset "$preset"
