#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the native tests
# (CTest), a clang build of the fuzz targets, the front end's logic tests
# (node --test) and the end-to-end lanes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash tools/build.sh
jobs="${NUBO_JOBS:-$(nproc)}"
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
# The fuzz targets compile with clang (not run: fuzzing is a separate, long job).
echo "== clang fuzz targets"
bash tools/fuzz-compile.sh || status=1
if [[ -d frontend/test ]]; then
  (cd frontend && node --test --test-concurrency="$jobs") || status=1
fi
# Further lanes (browser screens, the real window under WebDriver) live in tests/lanes/.
for lane in tests/lanes/*.sh; do
  [[ -f "$lane" ]] || continue
  echo "== lane $(basename "$lane")"
  bash "$lane" || status=1
done
exit $status
