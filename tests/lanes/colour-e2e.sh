#!/usr/bin/env bash
# The colour dialog of a colour well in the real nubo-album window under Xvfb:
# titled in the window's language.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup colour-e2e
status=0
NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-180}" nubo_lane_run_node "$root/tests/e2e-colour/colour.test.mjs" || status=$?
exit $status
