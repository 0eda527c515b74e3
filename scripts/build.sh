#!/usr/bin/env bash
# Configures (once) and builds one CMake preset incrementally: scripts/build.sh [preset]
# CI builds (CI set, as CI runners do, or VT36_WERROR=ON) treat compiler warnings as errors.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
werror="${VT36_WERROR:-}"
if [ -z "$werror" ] && [ -n "${CI:-}" ]; then
  werror=ON
fi
cd "$top"
if [ ! -f "build/$preset/CMakeCache.txt" ] || [ -n "$werror" ]; then
  cmake --preset "$preset" ${werror:+"-DVT36_WERROR=$werror"}
fi
cmake --build --preset "$preset"
