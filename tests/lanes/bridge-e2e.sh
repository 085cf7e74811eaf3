#!/usr/bin/env bash
# The front end's bridge in the real nubo-album window under Xvfb, driven by
# WebKitWebDriver. HOME and the XDG folders live in a temporary folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="$root/build/bin/nubo-album"
if [[ ! -x "$bin" ]]; then
  echo "bridge-e2e: $bin is missing (build first)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 NO_AT_BRIDGE=1 NUBO_E2E_TEST_COMMANDS=1 \
  NUBO_ALBUM_BIN="$bin" NUBO_E2E_DIR="$work"
status=0
timeout 170 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  node --test --test-concurrency=1 "$root/tests/e2e-bridge/bridge.test.mjs" || status=$?
if [[ $status -ne 0 && -f "$work/app.log" ]]; then
  echo "---- program and driver log" >&2
  tail -n 60 "$work/app.log" >&2
fi
exit $status
