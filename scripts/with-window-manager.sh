#!/usr/bin/env bash
# scripts/with-window-manager.sh COMMAND [ARGUMENTS...]
#
# Runs the command on a virtual display of its own (Xvfb) with a window
# manager (openbox), the way a desktop shows the launcher: a window gets the
# manager's title bar and frame unless it asks for none. The command gets
# DISPLAY and QT_QPA_PLATFORM=xcb; the display and the manager end with it.
# SCREEN sets the display's size (default 1920x1080x24). Exits with the
# command's status.
set -euo pipefail
run=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to fd 3 once it listens.
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1920x1080x24}" -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$run/display" ] && break
  sleep 0.1
done
if [ ! -s "$run/display" ]; then
  echo "with-window-manager: Xvfb did not start:" >&2
  cat "$run/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$run/display")"

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $run/managed" >"$run/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do
  [ -e "$run/managed" ] && break
  sleep 0.1
done
if [ ! -e "$run/managed" ]; then
  echo "with-window-manager: openbox did not start:" >&2
  cat "$run/openbox.log" >&2
  exit 1
fi

set +e
QT_QPA_PLATFORM=xcb "$@"
status=$?
exit $status
