#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the launcher.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TESTS=OFF -DTAVRIN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

launcher="$build/launcher/tavrin-launcher"
if [ -x "$launcher" ]; then
  exec "$launcher" "$@"
fi
echo "Built everything in $build. The launcher program is not part of the build yet, so there is nothing to start."
