#!/usr/bin/env bash
# Long fuzzing runs: every fuzz target of the fuzz build (as scripts/test.sh builds it) runs for
# the given minutes (20 by default) with the arguments of its CTest entry, each pinned to a core
# of its own, and the script prints how many inputs each tried. Targets beyond the cores given
# wait for a free one.
#   bash scripts/fuzz.sh [minutes] [cores, e.g. 2-7] [targets, a CTest regular expression]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-20}"
cores="${2:-0-$(($(nproc) - 1))}"
only="${3:-.}"
build="$PWD/build-fuzz"
[ -d "$build" ] || { echo "no fuzz build: run scripts/test.sh first" >&2; exit 2; }
cmake --build "$build" -j "${BW_JOBS:-$(nproc)}" --target bw_tests >/dev/null
log="$build/fuzz-long/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$log"
echo "logs in $log"
(cd "$build" && ctest -L fuzz -R "$only" --show-only=json-v1) > "$log/tests.json"
python3 - "$log" "$minutes" "$cores" <<'PY'
import json, os, re, subprocess, sys, time
log, minutes, cores = sys.argv[1], int(sys.argv[2]), sys.argv[3]
free = []
for part in cores.split(','):
    a, _, b = part.partition('-')
    free += list(range(int(a), int(b or a) + 1))
tests = json.load(open(os.path.join(log, 'tests.json')))['tests']
waiting = [(t['name'], t['command']) for t in tests]
running = {}
env = dict(os.environ, ASAN_OPTIONS=os.environ.get('ASAN_OPTIONS', 'detect_leaks=1'))
while waiting or running:
    while waiting and free:
        name, cmd = waiting.pop(0)
        core = free.pop(0)
        cmd = [re.sub(r'-max_total_time=\d+', '-max_total_time=%d' % (minutes * 60), c) for c in cmd]
        out = open(os.path.join(log, name + '.log'), 'wb')
        running[subprocess.Popen(['taskset', '-c', str(core)] + cmd, stdout=out, stderr=out, env=env)] = (name, core)
    time.sleep(5)
    for p in [p for p in running if p.poll() is not None]:
        name, core = running.pop(p)
        free.append(core)
        text = open(os.path.join(log, name + '.log'), 'rb').read().decode('latin1')
        runs = re.search(r'stat::number_of_executed_units: (\d+)', text)
        rate = re.search(r'stat::average_exec_per_sec: +(\d+)', text)
        print('%-24s %s  executions %10s  per second %7s' % (
            name, 'ok    ' if p.returncode == 0 else 'FAILED', runs.group(1) if runs else '?',
            rate.group(1) if rate else '?'), flush=True)
PY
