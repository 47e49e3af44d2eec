#!/usr/bin/env bash
# scripts/with-private-keyring.sh COMMAND [ARGUMENTS...]
#
# Runs the command on a session bus of its own whose keyring (a throw-away
# "login" keyring under $XDG_DATA_HOME/keyrings, password "demo") takes what
# the launcher keeps there, so the user's own keyring is never written. The
# keyring daemon keeps its control socket in a short temporary folder; it
# ends with the bus. Exits with the command's status.
set -euo pipefail
if [ -z "${XDG_DATA_HOME:-}" ]; then
  echo "with-private-keyring: set XDG_DATA_HOME to the folder that takes the keyring" >&2
  exit 2
fi
KEYRING_RUN=$(mktemp -d)
chmod 700 "$KEYRING_RUN"
trap 'rm -rf "$KEYRING_RUN"' EXIT
export KEYRING_RUN
set +e
dbus-run-session -- bash -c '
  set -euo pipefail
  echo -n demo | XDG_RUNTIME_DIR="$KEYRING_RUN" gnome-keyring-daemon --unlock --components=secrets >/dev/null
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
' with-private-keyring "$@"
status=$?
set -e
exit "$status"
