#!/usr/bin/env bash
# The spread renderer in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver. NUBO_E2E_SHOTS=<folder> keeps the picture of the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup spread-renderer-e2e
export NUBO_LANE_SCREEN=2048x1280x24
status=0
nubo_lane_run_node "$root/tests/e2e-spread-renderer/spread-renderer.test.mjs" || status=$?
exit $status
