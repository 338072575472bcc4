#!/usr/bin/env bash
# Runs one test executable in a fresh working folder of its own.
# usage: run-test.sh <workdir> [--xvfb] <executable> [args...]
# BW_XVFB_SCREEN sets the virtual screen (default 1280x1024x24).
set -eu
workdir=$1; shift
rm -rf "$workdir"
mkdir -p "$workdir"
cd "$workdir"
if [ "${1:-}" = "--xvfb" ]; then
  shift
  export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1
  exec xvfb-run -a -s "-screen 0 ${BW_XVFB_SCREEN:-1280x1024x24}" "$@"
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$@"
