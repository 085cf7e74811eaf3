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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${NUBO_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build build -j "$jobs"
