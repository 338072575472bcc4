#!/usr/bin/env bash
# cmake/run-test.sh --xvfb passes over a display number that another X server holds without a lock
# file, leaves that server's socket alone, and still starts its test; when Xvfb finds number after
# number taken as it starts, the runner gives up after a bounded number of tries and says why.
set -u
runner=$1
# A held display is in the way of every other run on the machine while it is held: where it may,
# the check runs with an X socket folder and a network (abstract sockets) of its own. Only the socket
# folder: the checkout, and with it this script and the runner, may itself lie under /tmp.
if [ -z "${BW_RUNNER_CHECK_ALONE:-}" ] && unshare --mount --net true 2>/dev/null; then
  export BW_RUNNER_CHECK_ALONE=1
  mkdir -p /tmp/.X11-unix 2>/dev/null && chmod 1777 /tmp/.X11-unix 2>/dev/null
  exec unshare --mount --net bash -c \
    'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec bash "$0" "$@"' "$0" "$@"
fi
scratch=$(mktemp -d)
holder=
cleanup() {
  if [ -n "$holder" ]; then
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

# Holds the first display number that no server holds (no lock file, no socket file, no abstract
# socket: the one Xvfb would take first) as $1 says, and writes that number to $2. Other runs may
# take numbers meanwhile: a number found taken as it is held is passed over. On TERM it removes its
# socket file if that is still its own.
hold='
import errno, os, signal, socket, sys
kind, ready = sys.argv[1:3]
if not os.path.isdir("/tmp/.X11-unix"):
    os.mkdir("/tmp/.X11-unix")
    os.chmod("/tmp/.X11-unix", 0o1777)
number, inode = 0, 0
while True:
    path = "/tmp/.X11-unix/X%d" % number
    if os.path.exists(path) or os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
        continue
    held = []
    try:
        if kind in ("abstract", "both"):
            held.append(socket.socket(socket.AF_UNIX))
            held[-1].bind("\0" + path)
        if kind in ("file", "both"):
            held.append(socket.socket(socket.AF_UNIX))
            held[-1].bind(path)
            inode = os.stat(path).st_ino
    except OSError as e:
        if e.errno not in (errno.EADDRINUSE, errno.EEXIST):
            raise
        for h in held:
            h.close()
        number += 1
        continue
    for h in held:
        h.listen(4)
    break
def leave(*_):
    try:
        if inode and os.stat(path).st_ino == inode:
            os.unlink(path)
    except FileNotFoundError:
        pass
    sys.exit(0)
signal.signal(signal.SIGTERM, leave)
with open(ready + ".part", "w") as f:
    f.write(str(number))
os.rename(ready + ".part", ready)
while True:
    signal.pause()
'

# What holds the display, as other X servers leave one without a lock file:
#   file      its socket file alone (a server started without a lock file, in a network of its own)
#   abstract  its abstract socket alone (a server whose socket file was swept from /tmp)
#   both      both (a server that picked its number itself, with -displayfd)
for kind in file abstract both; do
  ready=$scratch/held.$kind
  python3 -c "$hold" "$kind" "$ready" &
  holder=$!
  for _ in $(seq 200); do [ -e "$ready" ] && break; sleep 0.05; done
  if [ ! -e "$ready" ]; then
    fail "$kind: could not hold a display"
    continue
  fi
  number=$(cat "$ready")
  seen=$scratch/display.$kind
  timeout 120 "$runner" "$scratch/$kind" --xvfb bash -c 'echo "$DISPLAY" >"$0"; xdpyinfo >/dev/null' "$seen" \
    2>"$scratch/runner.$kind"
  rc=$?
  given=$(cat "$seen" 2>/dev/null)
  if [ "$rc" -ne 0 ]; then
    fail "$kind: with :$number held the runner did not start its test (exit $rc):"
    cat "$scratch/runner.$kind"
  elif [ "$given" = ":$number" ]; then
    fail "$kind: the test was given :$number, whose socket another server holds: the runner's server took it over"
  fi
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  holder=
done

# An Xvfb that finds every number taken as it starts, as when other runs keep beating this one to it.
mkdir "$scratch/bin"
cat >"$scratch/bin/Xvfb" <<'XVFB'
#!/bin/sh
echo start >>"$XVFB_STARTS"
echo "_XSERVTransMakeAllCOTSServerListeners: server already running" >&2
echo "Fatal server error: Cannot establish any listening sockets - Make sure an X server isn't already running" >&2
exit 1
XVFB
chmod +x "$scratch/bin/Xvfb"
PATH=$scratch/bin:$PATH XVFB_STARTS=$scratch/starts timeout 120 "$runner" "$scratch/crowded" --xvfb true \
  2>"$scratch/runner.crowded"
rc=$?
starts=$( (cat "$scratch/starts" 2>/dev/null || true) | wc -l)
if [ "$rc" -eq 124 ]; then
  fail "crowded: the runner kept trying for 120 s"
elif [ "$rc" -eq 0 ]; then
  fail "crowded: the runner said its test ran with no display"
elif [ "$starts" -lt 2 ]; then
  fail "crowded: the runner gave up after $starts start(s) of Xvfb instead of trying the next display"
elif ! grep -q "no display could be started" "$scratch/runner.crowded"; then
  fail "crowded: the runner gave up without saying why:"
  cat "$scratch/runner.crowded"
fi

[ "$failures" -eq 0 ] && echo "ok"
exit "$failures"
