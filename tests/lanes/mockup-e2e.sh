#!/usr/bin/env bash
# The album mockup in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver in one window session; the exported PNGs are read with
# identify and pngcheck. NUBO_MOCKUP_DOCS=<folder> keeps the scene pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup mockup-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-420}"
status=0
nubo_lane_run_node "$root/tests/e2e-mockup/mockup.test.mjs" || status=$?
exit $status
