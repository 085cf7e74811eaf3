#!/usr/bin/env bash
# Photo import, the photo library and culling in the real nubo-album window
# under Xvfb, driven by WebKitWebDriver: photos made with ImageMagick and
# exiftool imported with progress, a cancelled import, duplicates, culling
# keys, compare and relinking. NUBO_E2E_SHOTS=<folder> keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup photos-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-500}"
status=0
nubo_lane_run_node "$root/tests/e2e-photos/photos.test.mjs" || status=$?
exit $status
