#!/usr/bin/env bash
# Culling through a 2,000-photo library in the real window under Xvfb against
# a bare page swapping one image through the same proxies (see photo_library.mjs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup photo-library-bench
timeout "${NUBO_LANE_TIMEOUT:-600}" dbus-run-session -- xvfb-run -a -s "-screen 0 2048x1280x24" \
  node "$root/bench/photo_library.mjs"
