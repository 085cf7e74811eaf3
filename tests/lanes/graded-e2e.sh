#!/usr/bin/env bash
# Photo grading in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver: the grading checks of the Chromium tests run in WebKitGTK
# on Mesa, and the film overlays the build drew.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup graded-e2e
# The software half of the checks runs in the page: give it room.
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-900}"
status=0
nubo_lane_run_node "$root/tests/e2e-graded/graded.test.mjs" || status=$?
exit $status
