#!/usr/bin/env bash
# Builds the whole tree, tests included, with clang-16 and runs every test
# but the keyring cases (./test.sh runs those): what g++ accepts and clang
# does not, or what behaves differently once clang compiled it, shows here.
# Installs clang-16 when missing. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/deps.sh clang-16

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
build=build/clang
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g0" -DTAVRIN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 \
  -E '/Keyring( |$)'
