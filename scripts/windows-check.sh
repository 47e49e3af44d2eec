#!/usr/bin/env bash
# Cross-builds the Windows subset (the platform layer, the JSON reader, the
# self-update library, the update helper and their tests) with mingw-w64 and
# runs the tests under Wine, in a private Wine prefix that is made afresh and
# removed again. Installs the cross compiler and Wine when missing. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest cmake ninja-build

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

# Wine: its own prefix (no dialogs for Mono or Gecko, no debug chatter) and
# its own server, ended with the run.
prefix=$(mktemp -d)
export WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1
wineserver -w

ctest --test-dir "$build" --output-on-failure --timeout 600 --no-tests=error
