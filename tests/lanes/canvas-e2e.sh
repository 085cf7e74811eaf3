#!/usr/bin/env bash
# The album canvas, the page strip and the album overview in the real
# nubo-album window under Xvfb, driven by WebKitWebDriver with the real
# pointer and keys (xdotool). NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup canvas-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-480}"
status=0
nubo_lane_run_node "$root/tests/e2e-canvas/canvas.test.mjs" || status=$?
exit $status
