#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

# ccache: paths relative to this clone and no build folder in the hash, so a
# fresh clone anywhere hits what an earlier one cached; the tests' precompiled
# headers are cacheable only with the two sloppiness settings.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros

# Formatting first: it takes seconds, the build takes minutes.
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -n 100 clang-format --dry-run --Werror

jobs=$(nproc)
build=build/asan
# -O0: with the sanitizers, optimising triples the compile time of the whole
# tree and buys little for tests that mostly wait on files and sockets.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DTAVRIN_BENCH=OFF
cmake --build "$build" -j "$jobs"
# qmllint over every QML file of the launcher's module; a warning fails the run.
cmake --build "$build" --target tavrin_ui_qmllint

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# Every test but the keyring cases, in the environment the tests always had.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 -E '/Keyring( |$)'

# The keyring cases (parameterised tests named ".../Keyring") run
# against a real desktop keyring, never the developer's own: a private session
# bus (dbus-run-session) and a gnome-keyring daemon whose "login" keyring is
# created and unlocked with a throw-away password, its files in a temporary
# folder. With XDG_RUNTIME_DIR set the daemon keeps its control socket there
# and prints nothing to evaluate. It claims the Secret Service name a moment
# after --unlock returns; waiting for that keeps the first test from having
# D-Bus start a second daemon over the default folders. The daemon ends with
# the bus. TAVRIN_KEYRING_TESTS=1 makes these cases required: without it they
# skip, and an unreachable keyring fails them.
keyring=$(mktemp -d)
trap 'rm -rf "$keyring"' EXIT
XDG_DATA_HOME="$keyring" TAVRIN_KEYRING_TESTS=1 scripts/with-private-keyring.sh \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 --no-tests=error -R "/Keyring( |\$)"
