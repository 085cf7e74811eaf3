#!/usr/bin/env bash
# My templates in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver in one window session: a spread saved as a template and
# applied to another, the album saved as a full-album template and applied,
# each apply one Ctrl+Z; the saved album read back. NUBO_E2E_SHOTS=<folder>
# keeps the picture of the panel.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup templates-mine-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-540}"
status=0
nubo_lane_run_node "$root/tests/e2e-templates/templates-mine.test.mjs" || status=$?
exit $status
