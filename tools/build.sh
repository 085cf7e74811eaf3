#!/usr/bin/env bash
# Installs what is needed and builds everything into build/ (front end first,
# since the main program embeds it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/install-deps.sh
if [[ -f frontend/package-lock.json ]]; then
  (cd frontend && npm ci --no-audit --no-fund --loglevel=error)
  if grep -q '"build"' frontend/package.json && [[ -f frontend/vite.config.js ]]; then
    (cd frontend && npm run build --silent)
  fi
fi
jobs="${NUBO_JOBS:-$(nproc)}"
# NUBO_DEBUG_INFO=0 builds the same optimised code without debug information
# (GCC's code does not change with -g), about a quarter less compile time; the
# test run uses it. Switching it rebuilds everything.
if [[ "${NUBO_DEBUG_INFO:-1}" == 0 ]]; then opt="-O2 -DNDEBUG"; else opt="-O2 -g -DNDEBUG"; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${NUBO_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" "$@" >/dev/null
cmake --build build -j "$jobs"
