#!/usr/bin/env bash
# Project packaging in the real nubo-album window under Xvfb: a saved album
# with photos opened from the library, File › Package project, the folder
# chosen in the system's dialog, and the package checked on disk.
# NUBO_E2E_SHOTS=<folder> also saves pictures of the dialog.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup packaging-e2e
status=0
nubo_lane_run_node "$root/tests/e2e-packaging/packaging.test.mjs" || status=$?
exit $status
