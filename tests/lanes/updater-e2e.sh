#!/usr/bin/env bash
# The updater in the real nubo-album window under Xvfb, asking a fake update
# server behind HTTPS_PROXY with a certificate of the test's CA.
# NUBO_E2E_SHOTS=<folder> also saves pictures of the dialog.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup updater-e2e
status=0
nubo_lane_run_node "$root/tests/e2e-updater/updater.test.mjs" || status=$?
exit $status
