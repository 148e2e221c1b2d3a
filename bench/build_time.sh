#!/usr/bin/env bash
# Clean-build benchmark: configures and builds this tree in a temporary folder without the compiler
# cache, runs the tests, and prints the wall and CPU time of the build, the test run's wall time,
# the ten slowest objects, the median object and the compile time per library (from Ninja's log).
# Usage: bench/build_time.sh [jobs] [ninja-log-copy] (jobs default: nproc; the build's Ninja log is
# copied to the second argument when given). Run it on an otherwise idle machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-$(nproc)}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$work/build" -G Ninja -DZELT_NO_CCACHE=ON >"$work/configure.log"
build_start=$(date +%s.%N)
/usr/bin/time -f '%U %S' -o "$work/cpu" cmake --build "$work/build" -j "$jobs" >"$work/build.log"
build_end=$(date +%s.%N)
if [ -n "${2:-}" ]; then
  cp "$work/build/.ninja_log" "$2"
fi
test_start=$(date +%s.%N)
test_status=0
ctest --test-dir "$work/build" -j "$jobs" >"$work/test.log" 2>&1 || test_status=$?
test_end=$(date +%s.%N)

python3 - "$work/build/.ninja_log" "$work/cpu" "$build_start" "$build_end" "$test_start" "$test_end" "$jobs" <<'PY'
import re, statistics, sys
log, cpu_file, b0, b1, t0, t1, jobs = sys.argv[1:]
steps = {}
for line in open(log):
    if line.startswith('#'):
        continue
    start, end, _, output, _ = line.rstrip('\n').split('\t')
    steps[output] = (int(end) - int(start)) / 1000.0
objects = {k: v for k, v in steps.items() if k.endswith('.o')}
user, system = map(float, open(cpu_file).read().split())
build_wall, test_wall = float(b1) - float(b0), float(t1) - float(t0)
print(f'jobs: {jobs}')
print(f'build: {build_wall:.0f} s wall, {(user + system) / 60:.1f} CPU-minutes')
print(f'tests: {test_wall:.0f} s wall; build + tests: {(build_wall + test_wall) / 60:.1f} min')
times = sorted(objects.values())
print(f'objects: {len(times)}, median {statistics.median(times):.1f} s, '
      f'over 20 s: {sum(1 for t in times if t > 20)}')
print('slowest objects:')
for name, seconds in sorted(objects.items(), key=lambda kv: -kv[1])[:10]:
    print(f'  {seconds:6.1f} s  {name}')
per_target = {}
for name, seconds in objects.items():
    match = re.search(r'CMakeFiles/([^/]+)\.dir/', name)
    target = match.group(1) if match else name
    per_target[target] = per_target.get(target, 0.0) + seconds
print('compile CPU per library (minutes):')
for target, seconds in sorted(per_target.items(), key=lambda kv: -kv[1]):
    print(f'  {seconds / 60:6.1f}  {target}')
PY
if [ "$test_status" -ne 0 ]; then
  tail -20 "$work/test.log"
  exit "$test_status"
fi
