#!/usr/bin/env bash
# The slideshow in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver: twenty photos and a built-in song made into a show, played,
# exported as an MP4 (checked with ffprobe and ffmpeg's detectors) and an
# export cancelled. NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup slideshow-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-1200}"
status=0
nubo_lane_run_node "$root/tests/e2e-slideshow/slideshow.test.mjs" || status=$?
exit $status
