#!/usr/bin/env bash
# Quick design of a small wedding with faces in the real nubo-album window
# (Vietnamese) under Xvfb, driven by WebKitWebDriver: faces kept whole, the
# couple's names and date on the cover, Vietnamese texts and layer names, the
# Text tab's names and date placed off the faces and the cover's texts.
# NUBO_E2E_SHOTS=<folder> keeps the picture.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup faces-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-420}"
status=0
nubo_lane_run_node "$root/tests/e2e-layouts/faces.test.mjs" || status=$?
exit $status
