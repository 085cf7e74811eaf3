#!/usr/bin/env bash
# Social posts in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver in one window session: a connected carousel filled with
# photos, a cell layout, an Instagram grid exported and compared with
# ImageMagick, and the project reopened. NUBO_E2E_SHOTS=<folder> keeps the
# pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup social-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-540}"
status=0
nubo_lane_run_node "$root/tests/e2e-social/social.test.mjs" || status=$?
exit $status
