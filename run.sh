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
# Without a display (DISPLAY and WAYLAND_DISPLAY unset) ./run.sh walks the
# demo tour instead (tavrin-demo-tour): sign in, install, update and play
# against the demo services, each step checked, with a picture of the
# launcher's window after each one; it prints the folder of the pictures.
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

# Without a display the launcher cannot open its window: the demo tour runs
# instead. It starts the demo services and walks the main road (sign in,
# install, update, play) with the launcher's own code, checking each step,
# and the launcher itself, offscreen, takes a picture after each step.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: DISPLAY and WAYLAND_DISPLAY are both unset, so the launcher cannot open its window."
  echo "Walking the demo tour instead (with a virtual display the window opens: xvfb-run ./run.sh)."
  # The demo account's refresh token goes to a throw-away keyring.
  mkdir -p "$demo/tour-keyring"
  XDG_DATA_HOME="$demo/tour-keyring" exec scripts/with-private-keyring.sh \
    "$build/testing/demo_tour/tavrin-demo-tour" --folder "$demo/tour" --keep-account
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
stop_services() {
  kill -TERM "$services_pid" 2>/dev/null || true
  wait "$services_pid" 2>/dev/null || true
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

# ---- The launcher, whose keyring (a throw-away one under the demo's data
# folder) takes the demo account's refresh token.
set +e
scripts/with-private-keyring.sh "$launcher" "$@"
status=$?
set -e
exit "$status"
