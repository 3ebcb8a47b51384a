#!/usr/bin/env bash
# What the progress bar costs a run: a simulated SNP cohort (pedsim
# --plink-binary) run as pedtally --bfile --all-pairs with standard error a
# pipe (no bar) and under script(1), a terminal (the bar, redrawn four times
# a second, the walk's kernels counting its pairs); best of --rounds walls of
# each, and the ratio with the bar to without, both from the same run of
# this script.
#
#   bench/run_progress_cost.sh [--rounds N] [--families N] [--markers N]
#                              [--threads N] [--work DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 families=170 markers=2500 threads=1 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --families) families=$2; shift ;;
    --markers) markers=$2; shift ;;
    --threads) threads=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -x /usr/bin/script ] || { echo "no script(1)" >&2; exit 1; }
. "$here/bench/build_tools.sh"
bench_build pedtally-progress pedtally pedsim

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $threads threads"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$build/tools/pedsim" --seed 5 --families "$families" --chromosomes 4 --markers "$markers" \
  --plink-binary "$work/c" "$work/sim" >/dev/null
echo "cohort: $(wc -l <"$work/c.fam") individuals, $((4 * markers)) SNPs, all pairs"

run="$build/pedtally --bfile $work/c --all-pairs -t $threads -o $work/out/r.csv"
best() {
  local t b="" start
  for _ in $(seq "$rounds"); do
    start=$(date +%s.%N)
    if [ "$1" = bar ]; then
      /usr/bin/script -qfec "$run > /dev/null" /dev/null >/dev/null
    else
      $run >/dev/null 2>&1
    fi
    t=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
  done
  echo "$b"
}
mkdir -p "$work/out"
plain=$(best plain)
bar=$(best bar)
awk -v p="$plain" -v b="$bar" 'BEGIN { printf "no bar %6.2f s   bar %6.2f s   ratio %.3f\n", p, b, b / p }'
