#!/usr/bin/env bash
# The front end's command wrappers against the real core: every command the
# built page names has a registered wrapper, and each wrapper's request is
# accepted and its answer checked, through one nubo-cmd process (no window),
# with a fresh keyring and fake network peers on 127.0.0.1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="$root/build/bin/nubo-cmd"
if [[ ! -x "$bin" ]]; then
  echo "contract-e2e: $bin is missing (build first)" >&2
  exit 1
fi
export LANG=C.UTF-8 NUBO_CMD_BIN="$bin"
# No request may leave the machine: anything not sent to a fake fails at once.
export http_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9
timeout "${NUBO_LANE_TIMEOUT:-300}" dbus-run-session -- bash "$root/tests/support/with-keyring.sh" \
  node --test --test-concurrency=1 "$root/tests/contract/contract.test.mjs"
