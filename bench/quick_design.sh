#!/usr/bin/env bash
# Create → designed album for a wedding of 1,000 photos in the real window
# under Xvfb, pinned to two cores (see quick_design.mjs).
#
#   bench/quick_design.sh [--photos N] [--cores A,B]
#     --photos  how many photos (default 1000)
#     --cores   the two cores everything runs on (default 0,1)
#     --originals N  make at most N distinct originals and use them in turn
#               (default: one for each photo)
set -euo pipefail
count=1000 cores=0,1 distinct=
while (($#)); do
  case "$1" in
    --photos) count="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --originals) distinct="$2"; shift 2 ;;
    *) echo "quick_design: unknown argument $1" >&2; exit 2 ;;
  esac
done
source "$(dirname "${BASH_SOURCE[0]}")/../tests/lanes/lib/env.sh"
nubo_lane_setup quick-design-bench
source "$root/bench/lib/wedding-photos.sh"
originals="${TMPDIR:-/tmp}/nubo-bench-wedding-photos"
wedding_photos "$originals" "${distinct:-$count}" "$cores"
export NUBO_BENCH_PHOTOS="$count" NUBO_BENCH_ORIGINALS="$originals" NUBO_BENCH_CORES="$cores"
timeout "${NUBO_LANE_TIMEOUT:-3600}" taskset -c "$cores" dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/quick_design.mjs"
