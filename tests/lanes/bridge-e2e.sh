#!/usr/bin/env bash
# The front end's bridge in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver. HOME and the XDG folders live in a temporary folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup bridge-e2e
status=0
nubo_lane_run_node "$root/tests/e2e-bridge/bridge.test.mjs" || status=$?
exit $status
