#!/usr/bin/env bash
# Heavy SVG decorations in the real window under Xvfb: time until the album
# opens into a usable editor and the web process's peak memory, against the
# same album with a small ornament (see heavy_drawings.mjs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup heavy-drawings-bench
timeout "${NUBO_LANE_TIMEOUT:-1800}" dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  node "$root/bench/heavy_drawings.mjs"
