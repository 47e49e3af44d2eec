#!/usr/bin/env bash
# scripts/with-window-manager.sh [--tray] COMMAND [ARGUMENTS...]
#
# Runs the command on a virtual display of its own (Xvfb) with a window
# manager (openbox), the way a desktop shows the launcher: a window gets the
# manager's title bar and frame unless it asks for none. With --tray, a
# notification area (trayer) runs beside the manager, where the launcher's
# tray icon goes. The command gets DISPLAY and QT_QPA_PLATFORM=xcb; the
# display, the manager and the tray end with it. SCREEN sets the display's
# size (default 1920x1080x24). Exits with the command's status.
set -euo pipefail
tray=false
if [ "${1:-}" = "--tray" ]; then
  tray=true
  shift
fi
run=$(mktemp -d)
xvfb=""
wm=""
panel=""
cleanup() {
  [ -n "$panel" ] && kill "$panel" 2>/dev/null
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

if $tray; then
  # The programs find the notification area by its X selection; the tests
  # wait for it themselves. A tray that ends at once is reported here.
  trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
    >"$run/trayer.log" 2>&1 &
  panel=$!
  sleep 0.5
  if ! kill -0 "$panel" 2>/dev/null; then
    echo "with-window-manager: trayer did not start:" >&2
    cat "$run/trayer.log" >&2
    exit 1
  fi
fi

set +e
QT_QPA_PLATFORM=xcb "$@"
status=$?
exit $status
