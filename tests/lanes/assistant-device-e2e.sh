#!/usr/bin/env bash
# Face-aware framing of the assistant in the real nubo-album window under
# Xvfb, driven by WebKitWebDriver in one window session, with the real vision
# helper; the saved album is read with unzip and jq.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup assistant-device-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-300}"
status=0
nubo_lane_run_node "$root/tests/e2e-assistant-device/device.test.mjs" || status=$?
exit $status
