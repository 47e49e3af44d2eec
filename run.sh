#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the launcher.
#
#   ./run.sh          the launcher against demo services on this machine
#                     (tavrin-demo-services): a signed demo game to install
#                     and update, a sign-in that approves itself, news,
#                     worlds and a telemetry collector, all under a
#                     throw-away certificate authority that only the launcher
#                     trusts (SSL_CERT_FILE). Its config, data, cache and
#                     keyring live in build/demo, never in the player's own
#                     folders; delete build/demo to start over.
#   ./run.sh --real   the launcher plainly, against its built-in services.
#
# JOBS sets the build's parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"

real=0
if [ "${1:-}" = "--real" ]; then
  real=1
  shift
fi

scripts/deps.sh

# ccache: paths relative to this clone and no build folder in the hash, so a
# fresh clone anywhere hits what an earlier one cached; the tests' precompiled
# headers are cacheable only with the two sloppiness settings.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCH=OFF -DTAVRIN_DEMO=ON
cmake --build "$build" -j "${JOBS:-$(nproc)}"

launcher="$build/launcher/tavrin-launcher"
services="$build/testing/demo_services/tavrin-demo-services"
demo="$PWD/build/demo"

not_built() {
  echo "Built everything in $build. The launcher program is not part of the build yet, so there is nothing to start."
}

if [ "$real" = 1 ]; then
  [ -x "$launcher" ] && exec "$launcher" "$@"
  not_built
  exit 0
fi

# Without a display the launcher cannot open its window. The headless demo
# tour belongs here: it starts the demo services and the launcher offscreen,
# walks the main road (sign in, install, update, play) with a screenshot at
# each step, and prints the folder of those screenshots.
run_headless_tour() {
  echo "No display: DISPLAY and WAYLAND_DISPLAY are both unset, so the launcher cannot open its window."
  echo "The headless demo tour is not part of the build yet. With a virtual display: xvfb-run ./run.sh"
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  run_headless_tour
  exit 0
fi

if [ ! -x "$launcher" ]; then
  not_built
  echo "The demo services run without it: $services --folder $demo"
  exit 0
fi

# ---- The demo services, stopped whatever way this script ends.
mkdir -p "$demo"
"$services" --folder "$demo" >"$demo/services.log" 2>&1 &
services_pid=$!
keyring_run=""
stop_services() {
  kill -TERM "$services_pid" 2>/dev/null || true
  wait "$services_pid" 2>/dev/null || true
  if [ -n "$keyring_run" ]; then rm -rf "$keyring_run"; fi
}
trap stop_services EXIT
trap 'exit 130' INT TERM

# The services print where they are (ending with the line "Stop: ...") once
# every one answers and their files are written.
up=0
for _ in $(seq 1200); do
  if grep -q '^Stop:' "$demo/services.log"; then
    up=1
    break
  fi
  if ! kill -0 "$services_pid" 2>/dev/null; then
    cat "$demo/services.log"
    echo "The demo services did not start."
    exit 1
  fi
  sleep 0.1
done
if [ "$up" = 0 ]; then
  echo "The demo services did not start within two minutes; see $demo/services.log."
  exit 1
fi
while IFS='=' read -r key value; do
  case "$key" in
    SSL_CERT_FILE | TAVRIN_OTLP_ENDPOINT | TAVRIN_REPORT_ENDPOINT) export "$key=$value" ;;
  esac
done <"$demo/demo.env"

# ---- The launcher's folders, inside the demo folder.
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
export XDG_CACHE_HOME="$demo/cache" XDG_STATE_HOME="$demo/state"
mkdir -p "$XDG_CONFIG_HOME/tavrin/start/config" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
cp "$demo/services.json" "$XDG_CONFIG_HOME/tavrin/start/config/services.json"

sed -n '/^Demo services are up/,/^Publish/p' "$demo/services.log"
echo "Their log: $demo/services.log"

# ---- The launcher, on a session bus of its own whose keyring (a throw-away
# "login" keyring under the demo's data folder) takes the demo account's
# refresh token, so the player's own keyring is never written. The keyring
# daemon keeps its control socket in a short temporary folder.
keyring_run=$(mktemp -d)
chmod 700 "$keyring_run"
export TAVRIN_LAUNCHER="$launcher" KEYRING_RUN="$keyring_run"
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
  "$TAVRIN_LAUNCHER" "$@"
' tavrin-launcher "$@"
status=$?
set -e
exit "$status"
