#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the native tests
# (CTest), the front end's layer check, a clang build of the fuzz targets, the front end's logic and screen
# tests (node's test runner, tools/run-node-tests.mjs) and the end-to-end
# lanes (tools/run-lanes.mjs). At the end it prints each phase's and each lane's time and the
# slowest node test files, so that a slow addition shows.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
started=$SECONDS
mark=$SECONDS
summary=()
failures=()
phase() {
  local now=$SECONDS
  summary+=("$(printf '%6d s  %s%s' $((now - mark)) "$1" "${2:+  ($2)}")")
  echo "== $1 done after $((now - started)) s"
  mark=$now
}
# The tests need no debug information: the build without it is faster.
NUBO_DEBUG_INFO="${NUBO_DEBUG_INFO:-0}" bash tools/build.sh
phase build
jobs="${NUBO_JOBS:-$(nproc)}"
status=0
# The front end's layers (frontend/.dependency-cruiser.cjs): no import up a
# layer, across features or in a circle, except the named ones.
echo "== front-end layers"
if (cd frontend && npm run --silent check:layers); then
  phase "front-end layers"
else
  status=1
  failures+=("front-end layers")
  phase "front-end layers" FAILED
fi
ctest --test-dir build --output-on-failure -j "$jobs" || { status=1; failures+=("ctest"); }
phase ctest
# The fuzz targets compile with clang (not run: fuzzing is a separate, long job).
echo "== clang fuzz targets"
bash tools/fuzz-compile.sh || { status=1; failures+=("fuzz targets"); }
phase "fuzz targets"
if [[ -d frontend/test ]]; then
  node tools/run-node-tests.mjs --jobs "$jobs" | tee build/node-tests.log || { status=1; failures+=("node tests"); }
  phase "node tests"
fi
# Further lanes (the real window under WebDriver) live in tests/lanes/; two
# run side by side (NUBO_LANE_JOBS), each on its own X screen.
node tools/run-lanes.mjs --jobs "${NUBO_LANE_JOBS:-2}" | tee build/lanes.log || { status=1; failures+=("lanes"); }
phase lanes

echo
echo "== times (whole run $((SECONDS - started)) s)"
printf '%s\n' "${summary[@]}"
if [[ -f build/lanes.log ]]; then
  sed -n '/^Lanes (/,/^$/p' build/lanes.log
  grep '^Failed lanes:' build/lanes.log || true
fi
if [[ -f build/node-tests.log ]]; then
  # The slowest files, the failed files with their failed tests, the counts.
  sed -n '/^Slowest node test files:/,$p' build/node-tests.log
fi
if ((${#failures[@]})); then
  echo "== failed: ${failures[*]}"
fi
exit $status
