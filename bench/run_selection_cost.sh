#!/usr/bin/env bash
# What the default marker selection adds to a pedtally --bfile run: on a
# dense fileset written by pedsim --plink-binary (about 1,000 individuals x
# 20,000 two-allele SNPs 0.02 cM apart), the run with the default selection
# and with --markers all, taking turns over ROUNDS rounds, best wall time
# of each and their ratio; then selection_bench for the time of the
# selection itself (selectMarkers with and without it) and of the
# conversion.
#
#   bench/run_selection_cost.sh [--rounds N] [--threads N] [--all-pairs] [--work DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5 threads=4 work="" mode=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --threads) threads=$2; shift ;;
    --all-pairs) mode=(--all-pairs --keep flagged) ;;
    --work) work=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
source "$here/bench/build_tools.sh"
bench_build pedtally-selection pedtally pedsim selection_bench
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

"$build/tools/pedsim" --seed 3 --families 155 --chromosomes 4 --markers 5000 --spacing-cm 0.02 \
  --missing 0.01 --plink-binary "$work/dense" "$work/sim" >/dev/null
echo "fileset: $(wc -l <"$work/dense.fam") individuals x $(wc -l <"$work/dense.bim") SNPs; run: -t $threads ${mode[*]}"
mkdir -p "$work/auto" "$work/all"

best_auto=999999999999 best_all=999999999999  # microseconds
seconds() {
  local t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1
  echo $(( ${EPOCHREALTIME/./} - t0 ))
}
for ((r = 1; r <= rounds; r++)); do
  a=$(seconds "$build/pedtally" --bfile "$work/dense" -o "$work/auto/r.csv" -t "$threads" "${mode[@]}")
  b=$(seconds "$build/pedtally" --bfile "$work/dense" -o "$work/all/r.csv" -t "$threads" --markers all "${mode[@]}")
  if (( a < best_auto )); then best_auto=$a; fi
  if (( b < best_all )); then best_all=$b; fi
done
awk -v a="$best_auto" -v b="$best_all" 'BEGIN {
  printf "pedtally --bfile, best of the rounds: %.3f s with the default selection, %.3f s with --markers all: ratio %.3f\n", a / 1e6, b / 1e6, a / b }'
grep -m1 "Markers selected" "$work/auto/prep_report.txt" || true
"$build/bench/selection_bench" "$work/dense"
