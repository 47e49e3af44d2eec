#!/usr/bin/env bash
# scripts/screenshots.sh: makes the README's pictures of the launcher.
#
# Builds tavrin-demo-tour, walks the demo tour (demo services on this
# machine, the launcher itself on a virtual display with a window manager,
# scripts/with-window-manager.sh, so the pictures are the windows as a player
# sees them; the demo account in a throw-away keyring) and copies four of its
# pictures into docs/:
#   docs/demo-signed-out.png   the home screen, signed out
#   docs/demo-signed-in.png    the home screen, signed in, the game installed
#                              and updated
#   docs/demo-settings.png     the settings window
#   docs/demo-notes.png        the patch notes of the installed release, with
#                              their pictures (one of them is missing)
# BUILD names the build folder (default build/release, configured as
# ./run.sh configures it when it is not configured yet).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/release}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCH=OFF -DTAVRIN_DEMO=ON
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tavrin-demo-tour

tour="$PWD/build/screenshots"
mkdir -p "$tour-keyring"
status=0
XDG_DATA_HOME="$tour-keyring" scripts/with-window-manager.sh scripts/with-private-keyring.sh \
  "$build/testing/demo_tour/tavrin-demo-tour" --folder "$tour" --keep-account --window-pictures || status=$?

pictures="$tour/screenshots"
missing=0
for pair in 1-signed-out:demo-signed-out 4-updated:demo-signed-in 6-settings:demo-settings 7-notes:demo-notes; do
  from="$pictures/${pair%%:*}.png"
  to="docs/${pair##*:}.png"
  if [ -f "$from" ]; then
    cp "$from" "$to"
    echo "$to"
  else
    echo "No picture for $to (the tour did not make $from)." >&2
    missing=1
  fi
done
if [ "$status" != 0 ] || [ "$missing" != 0 ]; then exit 1; fi
