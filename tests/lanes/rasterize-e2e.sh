#!/usr/bin/env bash
# The print rasterizer in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver: the rasterizer checks, a spread written through the export
# commands and compared with rsvg-convert and Chromium, the project thumbnail
# in the library. NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup rasterize-e2e
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-900}"
status=0
nubo_lane_run_node "$root/tests/e2e-rasterize/rasterize.test.mjs" || status=$?
exit $status
