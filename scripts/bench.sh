#!/usr/bin/env bash
# Builds and runs every Google Benchmark program (bench/). Extra arguments go to each program,
# e.g. --benchmark_format=json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_BENCH=ON >/dev/null
cmake --build build -j "$(nproc)"
for b in build/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
