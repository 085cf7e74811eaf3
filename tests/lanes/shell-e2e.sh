#!/usr/bin/env bash
# The real nubo-album window under Xvfb, driven by WebKitWebDriver through
# node's test runner. HOME and the XDG folders live in a temporary folder.
# NUBO_E2E_SCREENSHOT=<png> also saves a picture of the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup shell-e2e
status=0
NUBO_LANE_TIMEOUT=240 nubo_lane_run_node "$root/tests/e2e-shell/shell.test.mjs" || status=$?
NUBO_LANE_TIMEOUT=120 nubo_lane_run_node "$root/tests/e2e-shell/ipc.test.mjs" || status=$?
exit $status
