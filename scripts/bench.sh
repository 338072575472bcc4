#!/usr/bin/env bash
# Builds and runs every Google Benchmark program (bench/) and shows their results. Extra arguments
# go to each program, e.g. --benchmark_filter=Live or --benchmark_out_format=json (the results
# shown in JSON).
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
logs="$PWD/build/bench-logs"
mkdir -p "$logs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The 3D view finds its axis overlay under Resources/ of the working folder.
mkdir -p "$work/Resources"
cp "$BW_SOURCE_DIR/Resources/axes.osgt" "$work/Resources/"
cd "$work"
# Each program's results are shown here; what the program prints meanwhile (its messages and
# Google Benchmark's own table) goes to a log of its own in build/bench-logs/, which the script
# names. Every program runs even when one before it fails (a program fails also when one of its
# benchmarks reports an error); the script then says which and fails.
failed=()
for b in "$bench_dir"/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name="$(basename "$b")"
  echo "== $name (its output: $logs/$name.log)"
  results="$logs/$name.results"
  rm -f "$results"
  if ! "$b" --benchmark_out="$results" --benchmark_out_format=console "$@" >"$logs/$name.log" 2>&1; then
    failed+=("$name")
  fi
  if [ -f "$results" ]; then sed -e '$a\' "$results"; fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]} (see their logs in $logs)" >&2
  exit 1
fi
