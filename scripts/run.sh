#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/shell/brindlewave ]; then
  cd build/shell && exec ./brindlewave "$@"
fi
echo "Everything that exists so far is built; the program itself (brindlewave) is not written yet."
