#!/usr/bin/env bash
# Project persistence in the real nubo-album window under Xvfb: open through
# the File menu and the file dialog, save, quit and start again, and a save
# that fails; damaged albums that open or are refused, and a web process that
# crashes, passes its memory limit or stops answering while it draws, and a
# program killed while it draws. NUBO_E2E_SHOTS=<folder> also saves pictures
# of the screens.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup persistence-e2e
# Three windows, two of which wait for a page to end (past its memory, or silent for ten seconds).
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-480}"
status=0
nubo_lane_run_node "$root/tests/e2e-persistence/persistence.test.mjs" "$root/tests/e2e-persistence/damaged.test.mjs" \
  "$root/tests/e2e-persistence/unanswered.test.mjs" || status=$?
exit $status
