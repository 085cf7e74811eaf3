#!/usr/bin/env bash
# The window at 1280×800 and at the 1200×720 minimum, in Vietnamese and
# English, in the real nubo-album window under Xvfb, driven by WebKitWebDriver:
# no header control overlaps another and nothing is cut off.
# NUBO_E2E_SHOTS=<folder> keeps the pictures; NUBO_E2E_DOCS=1 also refreshes
# docs/browser-1280x800.png.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup layout-e2e
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-360}"
status=0
nubo_lane_run_node "$root/tests/e2e-layout/layout.test.mjs" || status=$?
exit $status
