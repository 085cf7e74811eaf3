#!/usr/bin/env bash
# The window as a new user meets it, in the real nubo-album window under Xvfb
# on a 1280×800 screen: first and later sizes, the dark start, project kinds
# in the library and their workspaces, the top bar and status bar at 1280×800
# and at the 1200×720 minimum, features that have not landed, drops.
# NUBO_E2E_SHOTS=<folder> keeps the pictures of the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup window-e2e
export NUBO_LANE_SCREEN=1280x800x24
status=0
nubo_lane_run_node "$root/tests/e2e-window/window.test.mjs" || status=$?
exit $status
