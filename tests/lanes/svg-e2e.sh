#!/usr/bin/env bash
# Hostile SVG decorations in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver; the web view's console goes to the log the test reads.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup svg-e2e
export NUBO_WEB_CONSOLE=1
status=0
nubo_lane_run_node "$root/tests/e2e-svg/svg.test.mjs" || status=$?
exit $status
