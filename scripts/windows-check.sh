#!/usr/bin/env bash
# Cross-builds the Windows subset (the platform layer, the JSON reader, the
# self-update library, the update helper and their tests) with mingw-w64 and
# runs the tests under Wine, in a private Wine prefix that is made afresh and
# removed again. The prefix belongs to a player whose name is not ASCII, as
# many players' are: the user's folders, TEMP and TMP (where every test makes
# its folders, the helper's install folders among them) lie below
# "C:\users\Jörg Müller". Installs the cross compiler and Wine when missing.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest cmake ninja-build

# Wine: its own prefix (no dialogs for Mono or Gecko, no debug chatter) and
# its own server, ended with the run. Wine names the Windows user, and so the
# profile with its Temp folder, after $USER.
wine_user="Jörg Müller"
prefix=$(mktemp -d)
export WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export USER="$wine_user" LOGNAME="$wine_user"
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# The prefix is made while the compiler runs: each takes a while.
wineboot --init >/dev/null 2>&1 &
booting=$!

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=build/windows
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BENCH=OFF
cmake --build "$build" -j "$jobs"

wait "$booting"
wineserver -w
if [ ! -d "$WINEPREFIX/drive_c/users/$wine_user/Temp" ]; then
  echo "Wine made no profile for the user \"$wine_user\"" >&2
  exit 1
fi

# The test programs share nothing but the Wine server: each works in folders,
# pipes and credentials of its own, so they run side by side.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 --no-tests=error
