#!/usr/bin/env bash
# Scrubbing the Inspector's opacity over 20 selected layers of a 40-layer
# spread in the real window under Xvfb, against a bare page that replaces
# the whole spread SVG per move (see inspector_scrub.mjs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup inspector-scrub-bench
timeout "${NUBO_LANE_TIMEOUT:-300}" dbus-run-session -- xvfb-run -a -s "-screen 0 2048x1280x24" \
  node "$root/bench/inspector_scrub.mjs"
