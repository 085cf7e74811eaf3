#!/usr/bin/env bash
# The Looks tab in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver: a film look, a colour match by the backend and a colour
# sync, each undone. NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup looks-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-400}"
status=0
nubo_lane_run_node "$root/tests/e2e-looks/looks.test.mjs" || status=$?
exit $status
