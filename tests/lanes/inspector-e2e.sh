#!/usr/bin/env bash
# The Inspector in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver with the real pointer and keys (xdotool); the cut-out is
# checked with identify and the recognised text against tesseract.
# NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup inspector-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-420}"
status=0
nubo_lane_run_node "$root/tests/e2e-inspector/inspector.test.mjs" || status=$?
exit $status
