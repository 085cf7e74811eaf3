#!/usr/bin/env bash
# Hostile SVG decorations in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver (scripts and outside references; a nested-use bomb in an
# album and imported as an ornament); the web view's console goes to the log
# the tests read.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup svg-e2e
export NUBO_WEB_CONSOLE=1
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-300}"
status=0
nubo_lane_run_node "$root/tests/e2e-svg/svg.test.mjs" "$root/tests/e2e-svg/use-bomb.test.mjs" || status=$?
exit $status
