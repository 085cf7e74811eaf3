#!/usr/bin/env bash
# Runs a command with a fresh, unlocked gnome-keyring on the current D-Bus
# session bus, in a temporary home. Meant to run inside `dbus-run-session`:
#   dbus-run-session -- bash tests/support/with-keyring.sh <command> [args...]
# The keyring daemon ends with the session bus.
set -u
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# No display: the keyring must never try to show an unlock prompt.
unset DISPLAY WAYLAND_DISPLAY
# A non-empty password creates and unlocks the login collection.
if ! printf 'nubo-test-keyring' | gnome-keyring-daemon --unlock --components=secrets --daemonize >"$work/keyring.env"; then
  echo "with-keyring: gnome-keyring-daemon did not start" >&2
  exit 1
fi
# The daemon's parent returns before the daemon is always on the bus. A call to
# the secrets name before then makes the bus start a keyring of its own (its
# service file), in the bus's home and with no password, which never unlocks:
# so ask the bus whether the name has its owner (that starts nothing) first.
# The daemon also answers before its login collection is always in place; a
# write then finds no collection and asks a prompter to make one, which fails
# without a display. Wait (up to 20 s, for a loaded machine) for both.
secrets_owned() {
  [ "$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null)" = "(true,)" ]
}
login_unlocked() {
  [ "$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets/collection/login \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked 2>/dev/null)" = "(<false>,)" ]
}
for try in $(seq 1 200); do
  secrets_owned && login_unlocked && break
  if [ "$try" = 200 ]; then
    if secrets_owned; then
      echo "with-keyring: the login collection did not appear unlocked" >&2
    else
      echo "with-keyring: the keyring daemon did not come onto the session bus" >&2
    fi
    exit 1
  fi
  sleep 0.1
done
export NUBO_TEST_KEYRING=1
"$@"
