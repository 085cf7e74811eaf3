#!/usr/bin/env bash
# Text and decorations on an album page in the real nubo-album window under
# Xvfb, driven by WebKitWebDriver in one window session; the exported JPEG is
# read with tesseract. NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup elements-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-540}"
status=0
nubo_lane_run_node "$root/tests/e2e-elements/elements.test.mjs" || status=$?
exit $status
