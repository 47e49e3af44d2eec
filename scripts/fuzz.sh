#!/usr/bin/env bash
# Builds the fuzz targets with clang-16 and libFuzzer and runs each for the
# given number of seconds (default 60) over its corpus. New inputs it finds
# go to build/fuzz/new/<target>; a crash input is saved there too: copy it
# into fuzz/corpus/<target>/ once fixed, so every ./test.sh replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/deps.sh clang-16 libclang-rt-16-dev

build=build/fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=OFF -DTAVRIN_DEMO=ON -DTAVRIN_BENCH=OFF
targets=$(sed -n 's/^set(fuzz_targets \(.*\))$/\1/p' fuzz/CMakeLists.txt)
cmake --build "$build" -j "$(nproc)" --target $(for t in $targets; do echo "${t}_fuzz"; done)

for t in $targets; do
  mkdir -p "$build/new/$t"
  echo "== $t ($seconds s)"
  (cd "$build/new/$t" && "../../fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    . "$OLDPWD/fuzz/corpus/$t")
done
