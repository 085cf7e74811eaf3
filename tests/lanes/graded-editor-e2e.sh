#!/usr/bin/env bash
# Graded photos in the editor of the real nubo-album window under Xvfb,
# driven by WebKitWebDriver. NUBO_E2E_SHOTS=<folder> keeps the picture of
# the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup graded-editor-e2e
export NUBO_LANE_SCREEN=2048x1280x24
# The first grade checks and builds the GPU programs (llvmpipe here): give it room.
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-600}"
# The page's console reaches the log: the test reads the grading warnings there.
export NUBO_WEB_CONSOLE=1
status=0
nubo_lane_run_node "$root/tests/e2e-graded/editor.test.mjs" || status=$?
exit $status
