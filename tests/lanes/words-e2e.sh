#!/usr/bin/env bash
# The window's words in the real nubo-album window under Xvfb: failures in the
# window's language with the core's text under Details (an update check with
# its server out of reach, an export into a folder that went away), file
# choosers answered without GTK complaints, the export folder kept across a
# restart.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup words-e2e
status=0
NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-240}" nubo_lane_run_node "$root/tests/e2e-words/words.test.mjs" || status=$?
exit $status
