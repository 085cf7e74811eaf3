#!/usr/bin/env bash
# Applying a 12-frame template from My templates in the real window under
# Xvfb against showing the same spread from the saved album (see template_apply.mjs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup template-apply-bench
timeout "${NUBO_LANE_TIMEOUT:-300}" dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  node "$root/bench/template_apply.mjs"
