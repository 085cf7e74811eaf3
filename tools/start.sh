#!/usr/bin/env bash
# Installs what is needed, builds, and starts Nubo Album (under Xvfb when
# there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/build.sh"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: starting Nubo Album under Xvfb"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/bin/nubo-album" "$@"
fi
exec "$root/build/bin/nubo-album" "$@"
