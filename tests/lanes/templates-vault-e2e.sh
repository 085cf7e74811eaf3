#!/usr/bin/env bash
# The built-in template catalog in the real nubo-album window under Xvfb,
# driven by WebKitWebDriver in one window session. NUBO_E2E_SHOTS=<folder>
# keeps the pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup templates-vault-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-480}"
status=0
nubo_lane_run_node "$root/tests/e2e-templates/vault.test.mjs" || status=$?
exit $status
