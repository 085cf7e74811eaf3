# Shared set-up for the lanes that drive the real nubo-album window under Xvfb.
# Sourced by tests/lanes/*.sh; it lives in lib/ so tools/test.sh does not run
# it as a lane of its own.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/lib/env.sh"
#   nubo_lane_setup <lane-name>          # checks the binary, makes $work, exports the env
#   nubo_lane_run_node <test file>...    # node --test under dbus + Xvfb; returns its status
#
# After nubo_lane_setup: $root is the repository, $bin the program, $work a
# temporary folder (removed on exit) holding home/, run/ and the XDG folders.
# The program's log is expected at $work/app.log (the tests put it there).

nubo_lane_setup() {
  nubo_lane_name="$1"
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
  bin="$root/build/bin/nubo-album"
  if [[ ! -x "$bin" ]]; then
    echo "$nubo_lane_name: $bin is missing (build first)" >&2
    exit 1
  fi
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home" "$work/run" && chmod 700 "$work/run"
  export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" \
    XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 NO_AT_BRIDGE=1 \
    NUBO_E2E_TEST_COMMANDS=1 NUBO_ALBUM_BIN="$bin" NUBO_E2E_DIR="$work"
}

# Runs node's test runner on the given files inside a private D-Bus session
# and a virtual X screen, with an overall time limit (NUBO_LANE_TIMEOUT,
# seconds, times NUBO_LANE_TIMEOUT_FACTOR when lanes run side by side;
# NUBO_LANE_SCREEN, the screen as WxHxD; NUBO_LANE_DISPLAY, the screen's
# number when the runner hands one out). On failure the tail of the program
# and driver log is printed.
nubo_lane_run_node() {
  local status=0 display=(-a)
  [[ -n "${NUBO_LANE_DISPLAY:-}" ]] && display=(-n "$NUBO_LANE_DISPLAY")
  timeout "$(( ${NUBO_LANE_TIMEOUT:-170} * ${NUBO_LANE_TIMEOUT_FACTOR:-1} ))" \
    dbus-run-session -- xvfb-run "${display[@]}" -s "-screen 0 ${NUBO_LANE_SCREEN:-1600x1000x24}" \
    node --test --test-concurrency=1 "$@" || status=$?
  if [[ $status -ne 0 && -f "$work/app.log" ]]; then
    echo "---- program and driver log" >&2
    tail -n 60 "$work/app.log" >&2
  fi
  nubo_lane_leftovers || status=1
  return $status
}

# The processes this lane started that still run (programs, web processes,
# encoders and other helpers all carry the lane's NUBO_E2E_DIR). After a few
# seconds' grace each one left is named, ended and fails the lane.
nubo_lane_leftovers() {
  local marker="NUBO_E2E_DIR=$work" left=() i pid up=" " at="$BASHPID"
  # This shell and the ones it runs in carry the marker too.
  while [[ -n "$at" && "$at" != 0 ]]; do
    up+="$at "
    at="$(awk '{ print $4 }' "/proc/$at/stat" 2>/dev/null || true)"
  done
  for ((i = 0; i < 50; i++)); do
    left=()
    for pid in /proc/[0-9]*; do
      pid="${pid#/proc/}"
      [[ "$up" == *" $pid "* ]] && continue
      # A process may end between the listing and the read: that is not an error.
      if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "$marker"; then left+=("$pid"); fi
    done
    ((${#left[@]} == 0)) && return 0
    sleep 0.1
  done
  for pid in "${left[@]}"; do
    echo "$nubo_lane_name: left running: $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
  return 1
}
