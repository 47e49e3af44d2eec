#!/usr/bin/env bash
# scripts/tsan-check.sh: builds the game-session tests with ThreadSanitizer
# (build/tsan) and runs the cases whose threads meet: the stop signal that
# ends waits for a child and reads of its output, the token broker, the
# games' pipe server, the session registries, a game's output readers, and a
# game's launch, exit and the quit's close of its session while a token
# refresh is under way. Any report fails the run. Not part of test.sh: the whole tree under a second
# sanitizer would not fit CI's time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=thread \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DTAVRIN_BENCH=OFF
cmake --build "$build" -j "${JOBS:-5}" --target core_game_tests platform_tests tavrin-fake-game
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66"
"$build/platform/platform_tests" --gtest_filter='StopSignalTest.*'
"$build/core/core_game_tests" \
  --gtest_filter='TokenBroker*:IpcServer*:GameSessions*:GameProcess*:GameLaunchTest.*:ExitWatch*'
