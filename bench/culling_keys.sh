#!/usr/bin/env bash
# Culling keys typed fast in the library of a 1,000-photo wedding in the real
# window under Xvfb, pinned with a busy loop per core to two cores, against a
# bare page in the same web view (see culling_keys.mjs).
#
#   bench/culling_keys.sh [--cores A,B]   (default 0,1)
set -euo pipefail
cores=0,1
while (($#)); do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    *) echo "culling_keys: unknown argument $1" >&2; exit 2 ;;
  esac
done
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup culling-keys-bench
export NUBO_BENCH_CORES="$cores"
timeout "${NUBO_LANE_TIMEOUT:-600}" taskset -c "$cores" dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  node "$root/bench/culling_keys.mjs"
