#!/bin/bash
# Runs taken in turn, for a machine whose load changes from minute to minute:
# each round runs the Wine floor, this build and a second build (another
# commit's, optional) on tree A as D:, one after the other, so that the
# three figures of a round share one load; then on tree C, hashdeep -j N
# and this build on N cores, each round in turn. Prints every round's wall
# times: the full scan's part is a whole run less the run with an empty D:,
# printed last. Uses the trees and the prefix bench/full_scan.sh made.
#
# Usage: bench/full_scan_pairs.sh [windows build dir] [other build dir]
# Environment: SWEEP_BENCH_DIR (as bench/full_scan.sh), SWEEP_BENCH_ROUNDS
# (default 5 on tree A, 3 a core count on tree C).
set -euo pipefail

build=$(cd "${1:-build/windows}" && pwd)
other=${2:+$(cd "$2" && pwd)}
dir=${SWEEP_BENCH_DIR:-/var/tmp/sweep-bench}
rounds=${SWEEP_BENCH_ROUNDS:-5}
cores=$(nproc)
floor=$build/bench/wine/wine_floor.exe
[ -f "$dir/prefix/system.reg" ] && [ -d "$dir/trees/a" ] && [ -d "$dir/trees/c" ] ||
  { echo "run bench/full_scan.sh first: it makes the trees and the prefix" >&2; exit 2; }
mkdir -p "$dir/trees/empty"
export WINEPREFIX=$dir/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true' EXIT

show_tree() {
  wineserver -k 2>/dev/null || true
  rm -f "$WINEPREFIX/dosdevices/z:" "$WINEPREFIX/dosdevices/d:"
  ln -s "$dir/trees/$1" "$WINEPREFIX/dosdevices/d:"
  wineserver -p
  wine "$floor" 'C:\windows\system32\drivers' >/dev/null 2>&1 </dev/null
}
# took CMD...: the wall time of one run, in seconds.
took() {
  local start
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 </dev/null || true
  echo "$(date +%s.%N) - $start" | bc -l | awk '{ printf "%.2f", $1 }'
}
scan() { took taskset -c "0-$(($1 - 1))" wine "$2/smartkiller-sweep.exe" /full /detect /quiet; }

echo "machine: $cores cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
show_tree a
find "$dir/trees/a" -type f -exec cat {} + >/dev/null
took wine "$floor" 'D:\' >/dev/null
scan "$cores" "$build" >/dev/null
for i in $(seq "$rounds"); do
  line="tree a, round $i: floor $(took wine "$floor" 'D:\') s, ours $(scan "$cores" "$build") s"
  [ -n "$other" ] && line+=", other $(scan "$cores" "$other") s"
  echo "$line  ($(uptime | sed 's/.*load/load/'))"
done
show_tree c
find "$dir/trees/c" -type f -exec cat {} + >/dev/null
for n in 1 2 4 8 "$cores"; do
  for i in $(seq 3); do
    echo "tree c, N=$n, round $i: hashdeep $(took hashdeep -r -c md5 -j "$n" "$dir/trees/c") s, ours $(scan "$n" "$build") s"
  done
done
show_tree empty
for n in 1 2 4 8 "$cores"; do
  line="empty D:, N=$n: ours $(scan "$n" "$build") s"
  [ -n "$other" ] && line+=", other $(scan "$n" "$other") s"
  echo "$line"
done
