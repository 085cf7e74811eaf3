#!/usr/bin/env bash
# The start screen (project library) in the real nubo-album window under
# Xvfb, driven by WebKitWebDriver, over projects written by nubo-cmd. HOME and
# the XDG folders live in a temporary folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup library-e2e
export NUBO_CMD_BIN="$root/build/bin/nubo-cmd"
status=0
nubo_lane_run_node "$root/tests/e2e-library/library.test.mjs" || status=$?
exit $status
