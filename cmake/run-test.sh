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
# The id file comes first, so no folder is ever without one. This process lives as long as the
# test: the folder belongs to the test while it runs.
pidfile=$(mktemp "$base/run.XXXXXX.pid")
echo $$ >"$pidfile"
workdir=${pidfile%.pid}
mkdir "$workdir"
cd "$workdir"
# What Qt keeps for itself (the file dialog's columns and history) stays with the run, out of the
# user's home, where it would carry one test's state into another.
export XDG_CONFIG_HOME="$workdir/.config"
if [ "${1:-}" != "--xvfb" ]; then
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
  exec "$@"
fi
shift
export QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1

# The display is ours rather than xvfb-run's, whose server outlives it when the script is killed
# or a start races another run. The kernel ends the server when this script dies by any means
# (parent-death signal); an ordinary end or a signal ends it at once. The server picks a free
# display itself (-displayfd), so two runs never race for one number.
auth=$workdir/.Xauthority
cookie=$(mcookie)
: >"$auth"
xauth -q -f "$auth" add :0 . "$cookie"
displayfile=$workdir/.display
xvfb=
test=
finish() {
  [ -z "$test" ] || kill "$test" 2>/dev/null || true
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
: >"$displayfile"
setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 "${BW_XVFB_SCREEN:-1280x1024x24}" \
  -nolisten tcp -auth "$auth" 3>"$displayfile" 2>"$workdir/xvfb.log" &
xvfb=$!
for _ in $(seq 600); do
  [ -s "$displayfile" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "run-test.sh: Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$displayfile" ]; then
  echo "run-test.sh: Xvfb named no display within 30 s" >&2
  exit 1
fi
display=$(head -n 1 "$displayfile")
xauth -q -f "$auth" add ":$display" . "$cookie"
export DISPLAY=":$display" XAUTHORITY="$auth"
# In the background, so that a signal reaches the traps while the test runs.
"$@" <&0 &
test=$!
rc=0
wait "$test" || rc=$?
test=
exit "$rc"
