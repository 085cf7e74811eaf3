#!/usr/bin/env bash
# Layered PSD export from the real nubo-album window under Xvfb, driven by
# WebKitWebDriver: a spread exported as PSD (opened in a test PSD editor of a
# scratch desktop) and as JPEG, checked with psd-tools, exiftool and ImageMagick.
# NUBO_E2E_DOCS=<folder> copies export-spread.psd, export-spread.jpg and
# export-psd-done.png there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup psd-export-e2e
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-600}"
status=0
nubo_lane_run_node "$root/tests/e2e-export/psd.test.mjs" || status=$?
exit $status
