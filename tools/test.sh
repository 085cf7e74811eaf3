#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the native tests
# (CTest), a clang build of the fuzz targets, the front end's logic tests
# (node --test) and the end-to-end lanes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
phase() { echo "== $1 done after $((SECONDS - started)) s"; }
bash tools/build.sh
phase build
jobs="${NUBO_JOBS:-$(nproc)}"
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
phase ctest
# The fuzz targets compile with clang (not run: fuzzing is a separate, long job).
echo "== clang fuzz targets"
bash tools/fuzz-compile.sh || status=1
phase "fuzz targets"
if [[ -d frontend/test ]]; then
  (cd frontend && node --test --test-concurrency="$jobs") || status=1
  phase "node tests"
fi
# Further lanes (browser screens, the real window under WebDriver) live in tests/lanes/.
for lane in tests/lanes/*.sh; do
  [[ -f "$lane" ]] || continue
  echo "== lane $(basename "$lane")"
  bash "$lane" || status=1
  phase "lane $(basename "$lane")"
done
exit $status
