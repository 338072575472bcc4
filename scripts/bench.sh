#!/usr/bin/env bash
# Builds and runs every Google Benchmark program (bench/). Extra arguments go to each program,
# e.g. --benchmark_format=json.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_BENCH=ON >/dev/null
cmake --build build -j "${BW_JOBS:-$(nproc)}"
# Benchmarks that use the test character copy its files from the source folder into their working
# folder, a temporary one here, never the source tree. Without a display, widgets run on Qt's
# offscreen platform; the 3D view's benchmark starts its own Xvfb.
export BW_SOURCE_DIR="${BW_SOURCE_DIR:-$PWD}"
if [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
bench_dir="$PWD/build/bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The 3D view finds its axis overlay under Resources/ of the working folder.
mkdir -p "$work/Resources"
cp "$BW_SOURCE_DIR/Resources/axes.osgt" "$work/Resources/"
cd "$work"
# Every program runs even when one before it fails; the script then says which and fails.
failed=()
for b in "$bench_dir"/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || failed+=("$(basename "$b")")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
