#!/usr/bin/env bash
# The AI assistant in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver in one window session, with stand-in AI tools, a fake
# bridge on 127.0.0.1 and a private keyring on the lane's D-Bus session.
# NUBO_ASSISTANT_DOCS=<folder> keeps the settings and copy pictures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
nubo_lane_setup assistant-e2e
export NUBO_LANE_SCREEN=1600x1000x24
export NUBO_LANE_TIMEOUT="${NUBO_LANE_TIMEOUT:-300}"
status=0
nubo_lane_run_node "$root/tests/e2e-assistant/assistant.test.mjs" || status=$?
exit $status
