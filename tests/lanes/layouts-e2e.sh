#!/usr/bin/env bash
# Photo layouts and auto design in the real nubo-album window under Xvfb,
# driven by WebKitWebDriver in one window session: quick design of a new
# album from a photo folder, auto design with review and undo (with frames
# and with templates), and a layout
# applied and cycled from the Layouts tab. NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup layouts-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-360}"
status=0
nubo_lane_run_node "$root/tests/e2e-layouts/layouts.test.mjs" || status=$?
exit $status
