#!/usr/bin/env bash
# Frame drag on the canvas in the real window under Xvfb against a bare page
# that replaces the whole spread SVG per move (see canvas_drag.mjs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup canvas-drag-bench
timeout "${NUBO_LANE_TIMEOUT:-300}" dbus-run-session -- xvfb-run -a -s "-screen 0 2048x1280x24" \
  node "$root/bench/canvas_drag.mjs"
