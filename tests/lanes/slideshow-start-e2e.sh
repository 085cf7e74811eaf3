#!/usr/bin/env bash
# A slideshow started from nothing in the real nubo-album window under Xvfb,
# driven by WebKitWebDriver: a new slideshow project, photos imported from the
# slide module's own button, clip pictures on the timeline, the song in the
# music list, one undo step per slider drag and the MP4 checked with ffprobe.
# NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup slideshow-start-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-600}"
status=0
nubo_lane_run_node "$root/tests/e2e-slideshow/start.test.mjs" || status=$?
exit $status
