#!/usr/bin/env bash
# Graded photos in every view of the real nubo-album window under Xvfb,
# driven by WebKitWebDriver in one window: the client presentation against
# the canvas, the page-strip and overview tiles, and a reopened album whose
# graded frame is never shown ungraded. NUBO_E2E_SHOTS=<folder> keeps the
# pictures of the page.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup graded-views-e2e
# The first grade builds the GPU programs (llvmpipe here): give it room.
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-600}"
status=0
nubo_lane_run_node "$root/tests/e2e-graded/views.test.mjs" || status=$?
exit $status
