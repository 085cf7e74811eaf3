#!/usr/bin/env bash
# What drawings cost the window's engine against what the drawing budget
# weighs them at: ordinary drawings at growing sizes, and random drawings of
# the kept grammar with the worst paint time and memory per unit of budget
# (see drawing_costs.mjs).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup drawing-costs-bench
timeout "${NUBO_LANE_TIMEOUT:-3600}" dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  node "$root/bench/drawing_costs.mjs"
nubo_lane_leftovers
