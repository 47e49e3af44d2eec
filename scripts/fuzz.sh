#!/usr/bin/env bash
# Builds the fuzz targets with clang-16 and libFuzzer and runs each for the
# given number of seconds (default 60) over its corpus; target names after
# the seconds run only those (scripts/fuzz.sh 600 redact). New inputs it finds
# go to build/fuzz/new/<target>; a crash input (undefined behaviour included)
# is saved there too, and its report names the functions on the stack: copy
# it into fuzz/corpus/<target>/ once fixed, so every ./test.sh replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

# llvm-16 brings the symbolizer that clang-16's sanitizers name functions with.
scripts/deps.sh clang-16 libclang-rt-16-dev llvm-16
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
export UBSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
export UBSAN_OPTIONS=print_stacktrace=1

build=build/fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DTAVRIN_FUZZ=ON -DTAVRIN_TESTS=OFF -DTAVRIN_DEMO=ON -DTAVRIN_BENCH=OFF
targets=$(sed -n 's/^set(fuzz_targets \(.*\))$/\1/p' fuzz/CMakeLists.txt)
if [ $# -gt 1 ]; then
  shift
  targets="$*"
fi
cmake --build "$build" -j "$(nproc)" --target $(for t in $targets; do echo "${t}_fuzz"; done)

for t in $targets; do
  mkdir -p "$build/new/$t"
  echo "== $t ($seconds s)"
  (cd "$build/new/$t" && "../../fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    . "$OLDPWD/fuzz/corpus/$t")
done
