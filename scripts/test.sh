#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the normal build and all its tests,
#   2. the decoders and parsers again under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
#   3. each libFuzzer target for a few seconds, from the same clang build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

# One clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers' coverage serves
# both later passes, so the decoders and their tests are compiled once more, not twice.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DBW_SANITIZE=ON -DBW_FUZZ=ON -DBW_ONLY_SANITIZED_TESTS=ON -DBW_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target bw_tests
(cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 600 -L sanitize)
(cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --timeout 600 -L fuzz)
