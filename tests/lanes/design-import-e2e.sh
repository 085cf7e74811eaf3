#!/usr/bin/env bash
# Design import in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver in one window session: a Photoshop file picked through the
# file dialog, a role changed, saved to My templates, applied, filled from
# the Photos tab, its title made live text, applied from Mine to another
# spread, each one Ctrl+Z. NUBO_E2E_SHOTS=<folder> keeps the picture of the
# review screen (docs/design-import-review.png).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup design-import-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-540}"
status=0
nubo_lane_run_node "$root/tests/e2e-design-import/design-import.test.mjs" || status=$?
exit $status
