#!/usr/bin/env bash
# Export from the real nubo-album window under Xvfb, driven by WebKitWebDriver:
# an album of real photos as JPEG, PNG and PDF pages, a client proof and a
# cancelled run, checked with exiftool, identify, pngcheck, qpdf and pdfinfo.
# NUBO_E2E_SHOTS=<folder> keeps the pictures; NUBO_E2E_DOCS=<folder> copies
# export-dialog.png and export-done.png there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup export-e2e
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-900}"
status=0
nubo_lane_run_node "$root/tests/e2e-export/export.test.mjs" || status=$?
exit $status
