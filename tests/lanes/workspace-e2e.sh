#!/usr/bin/env bash
# The editor frame in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver. NUBO_E2E_SHOTS=<folder> keeps the pictures of the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup workspace-e2e
# Room for a 1920×1080 window.
export NUBO_LANE_SCREEN=2048x1280x24
status=0
nubo_lane_run_node "$root/tests/e2e-workspace/workspace.test.mjs" || status=$?
exit $status
