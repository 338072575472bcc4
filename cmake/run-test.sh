#!/usr/bin/env bash
# Runs one test executable in a fresh working folder of its own.
# usage: run-test.sh <folder> [--xvfb] <executable> [args...]
# Each run works in a new folder below <folder>, so two runs of one test in the same build (two
# ctest runs at once) never delete each other's files. A run's folder stays until a later run of
# the same test finds its process gone, so the files of a failed run can still be looked at.
# BW_XVFB_SCREEN sets the virtual screen (default 1280x1024x24).
set -eu
base=$1; shift
mkdir -p "$base"
for pidfile in "$base"/run.??????.pid; do
  [ -e "$pidfile" ] || continue
  pid=$(cat "$pidfile" 2>/dev/null || true)
  # An empty file belongs to a run that is just starting.
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    rm -rf "${pidfile%.pid}" "$pidfile"
  fi
done
# The id file comes first, so no folder is ever without one. exec keeps this process's id: the
# folder belongs to the test for as long as it runs.
pidfile=$(mktemp "$base/run.XXXXXX.pid")
echo $$ >"$pidfile"
workdir=${pidfile%.pid}
mkdir "$workdir"
cd "$workdir"
# What Qt keeps for itself (the file dialog's columns and history) stays with the run, out of the
# user's home, where it would carry one test's state into another.
export XDG_CONFIG_HOME="$workdir/.config"
if [ "${1:-}" = "--xvfb" ]; then
  shift
  export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
  exec xvfb-run -a -s "-screen 0 ${BW_XVFB_SCREEN:-1280x1024x24}" "$@"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$@"
