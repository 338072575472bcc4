#!/usr/bin/env bash
# cmake/run-test.sh --xvfb ends the display it started however the test ends: by itself, by a
# signal to the runner, or with the runner killed outright.
set -u
runner=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# The test notes its display, the server's process (the one reading the test's authority file)
# and its own.
note='echo "$DISPLAY $(pgrep -f -- "-auth $XAUTHORITY\$" | head -n 1) $$" >"$0"'

# Waits up to 10 s for a process to be gone.
gone() {
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# how: "exit" (the test ends by itself), TERM or KILL (sent to the runner while the test runs).
for how in exit TERM KILL; do
  seen=$scratch/display.$how
  rm -f "$seen"
  if [ "$how" = exit ]; then
    "$runner" "$scratch/$how" --xvfb bash -c "$note; xdpyinfo >/dev/null" "$seen"
    rc=$?
    [ "$rc" -eq 0 ] || { echo "$how: the test could not reach its display (exit $rc)"; failures=$((failures + 1)); }
  else
    "$runner" "$scratch/$how" --xvfb bash -c "$note; sleep 60" "$seen" &
    run=$!
    for _ in $(seq 600); do [ -s "$seen" ] && break; sleep 0.05; done
    kill -s "$how" "$run" 2>/dev/null
    wait "$run" 2>/dev/null
  fi
  display= server= test=
  read -r display server test <"$seen" 2>/dev/null
  # A test whose runner was killed outright is left to itself: end it here.
  [ "$how" = exit ] || [ -z "$test" ] || kill "$test" 2>/dev/null
  if [ -z "$server" ]; then
    echo "$how: the test was given no display"
    failures=$((failures + 1))
    continue
  fi
  if ! gone "$server"; then
    echo "$how: the display $display (Xvfb $server) outlived its run"
    kill "$server" 2>/dev/null
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
