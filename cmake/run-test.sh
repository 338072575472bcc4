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
# (parent-death signal); an ordinary end or a signal ends it at once.
# The number is the first one that no server holds: not by a lock file, not by a socket file, not by
# an abstract socket. Xvfb left to pick one itself (-displayfd alone) takes over a number whose socket
# file another server holds without a lock file, and that server's clients reach ours. Another run
# may take the number between our look and our start; Xvfb then refuses it (its lock file, or its
# socket in use) and the next free number is tried, a bounded number of times.
auth=$workdir/.Xauthority
cookie=$(mcookie)
: >"$auth"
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
taken() {
  [ -e "/tmp/.X11-unix/X$1" ] || [ -e "/tmp/.X$1-lock" ] ||
    awk -v name="@/tmp/.X11-unix/X$1" '$NF == name { found = 1 } END { exit !found }' /proc/net/unix 2>/dev/null
}
tries=10
display=0
first= last=
for try in $(seq "$tries"); do
  while taken "$display"; do display=$((display + 1)); done
  [ -n "$first" ] || first=$display
  xauth -q -f "$auth" add ":$display" . "$cookie"
  : >"$displayfile"
  setpriv --pdeathsig KILL Xvfb ":$display" -displayfd 3 -screen 0 "${BW_XVFB_SCREEN:-1280x1024x24}" \
    -nolisten tcp -auth "$auth" 3>"$displayfile" 2>"$workdir/xvfb.log" &
  xvfb=$!
  for _ in $(seq 600); do
    [ -s "$displayfile" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$displayfile" ] && break
  if kill -0 "$xvfb" 2>/dev/null; then
    echo "run-test.sh: Xvfb named no display within 30 s" >&2
    exit 1
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  if ! grep -q -E "already running|already active" "$workdir/xvfb.log"; then
    echo "run-test.sh: Xvfb did not start on :$display:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  echo "run-test.sh: display :$display was taken as Xvfb started; trying the next" >&2
  last=$display
  display=$((display + 1))
done
if [ -z "$xvfb" ]; then
  echo "run-test.sh: no display could be started: each from :$first to :$last was taken as Xvfb" \
    "started ($tries tries); the last start said:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi
display=$(head -n 1 "$displayfile")
export DISPLAY=":$display" XAUTHORITY="$auth"
# In the background, so that a signal reaches the traps while the test runs.
"$@" <&0 &
test=$!
rc=0
wait "$test" || rc=$?
test=
exit "$rc"
