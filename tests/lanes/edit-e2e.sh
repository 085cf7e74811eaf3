#!/usr/bin/env bash
# The Edit menu's Select All, Copy, Cut and Paste on every screen of the real
# nubo-album window under Xvfb, in one session with the real keys (xdotool):
# the menu's items over D-Bus, the selection, the clipboard (xclip) and the
# saved album (python zipfile); an album closed during an import tells so on
# the start screen. NUBO_E2E_SHOTS=<folder> keeps the picture of a failing step.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup edit-e2e
export NUBO_LANE_SCREEN=2048x1280x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-480}"
status=0
nubo_lane_run_node "$root/tests/e2e-edit/edit.test.mjs" || status=$?
exit $status
