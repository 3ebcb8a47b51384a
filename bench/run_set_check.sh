#!/usr/bin/env bash
# What the set record's check costs a run: pedtally -C on a large run
# directory written by pedtally-prep (so with pedtally_set.txt, whose map
# and genotypes it digests before loading) against the same files without
# the record (hard links in a second directory), interleaved, best of REPS
# each; and load_bench on the same files for the load alone.
#
#   bench/run_set_check.sh BUILD [FAMILIES] [MARKERS] [REPS] [THREADS]
#
# BUILD is a Release build directory with pedtally, pedtally-prep, pedsim
# and bench/load_bench built.
set -euo pipefail
build=$(cd "$1" && pwd) families=${2:-3000} markers=${3:-3000} reps=${4:-5} threads=${5:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/set-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/tools/pedsim" --seed 5 --families "$families" --markers "$markers" --plink-binary p sim >/dev/null
"$build/pedtally-prep" --bfile p --out with >/dev/null
mkdir without
for f in pedtally.map pedtally.gen; do ln with/$f without/$f; done
echo "pedtally.gen: $(stat -c %s with/pedtally.gen) bytes; $threads threads; best of $reps"
best() { sort -n | head -1; }
for ((k = 0; k < reps; ++k)); do
  for d in with without; do
    t0=$(date +%s%N)
    "$build/pedtally" -C $d -o "$work/out.csv" -t "$threads" >/dev/null
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000)) >>"$d.ms"
  done
done
w=$(best <with.ms) wo=$(best <without.ms)
echo "pedtally -C, checked against the record: $w ms; without a record: $wo ms;" \
  "ratio $(awk -v a="$w" -v b="$wo" 'BEGIN { printf "%.3f", a / b }')"
"$build/bench/load_bench" with/pedtally.map with/pedtally.gen 2>&1 | tail -n 6
