#!/usr/bin/env bash
# The fast engine's cost per pair-marker as the cohort grows: simulated SNP
# cohorts of about 1,000, 2,000, 4,000 and 10,000 individuals x 20,000 SNPs,
# all pairs, one thread on one pinned core. Each run's wall less that of a
# run over the pairs within families only on the same data (load, tables and
# a few pairs: what does not grow with the pairs), per pair-marker with a row.
# Sets above `--whole` individuals run two slices of --part 1/N and
# (N/2+1)/N instead of every pair (the first slice holds the longest runs of
# pairs of one first member, the middle one shorter runs).
#
#   bench/run_flat_cost.sh [--rounds N] [--sets LIST] [--work DIR]
#                          [--variants BIN[,BIN...]] [--slices N] [--whole N]
#
# LIST: comma-separated among 1000, 2000, 4000, 10000 (default: all).
# BIN: pedtally_variants programs to take turns with on every set (default:
# the one built from this tree), e.g. the binary of another commit, so that
# their figures come from the same run. Prints, per set and program, the
# median net seconds and pair-markers per second, and the ratio of each
# set's rate to that of the first set.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 sets=1000,2000,4000,10000 work="" variants="" slices=20 whole=4000
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --sets) sets=$2; shift ;;
    --work) work=$2; shift ;;
    --variants) variants=$2; shift ;;
    --slices) slices=$2; shift ;;
    --whole) whole=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
. "$here/bench/build_tools.sh"
bench_build pedtally-flat pedtally_variants pedsim
[ -n "$variants" ] || variants="$build/tools/pedtally_variants"
last=$(($(nproc) - 1))

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), pinned to CPU $last"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

# Runs pedtally_variants in a directory on one pinned core; sets wall (s)
# and rows (the pairs with a row).
timed() {
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -f %e -o "$work/time.log" taskset -c "$last" "$@" >/dev/null 2>"$work/stderr.log")
  wall=$(tail -1 "$work/time.log")
  rows=$(grep -o 'pairs with a row: [0-9]*' "$work/stderr.log" | grep -o '[0-9]*$')
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A firstRate
for set in ${sets//,/ }; do
  case "$set" in
    1000) families=200 ;;
    2000) families=400 ;;
    4000) families=800 ;;
    10000) families=2000 ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
  dir="$work/n$set"
  mkdir -p "$dir"
  [ -f "$dir/pedtally.gen" ] || "$build/tools/pedsim" --seed 8 --families "$families" --shape nuclear \
    --chromosomes 10 --markers 2000 --alleles 2 --missing 0.01 "$dir" >/dev/null
  runs=("0.01 1")
  if [ "$set" -gt "$whole" ]; then
    runs=("--all-pairs --part 1/$slices" "--all-pairs --part $((slices / 2 + 1))/$slices")
  fi
  declare -A nets=()
  pairs=0 base=0
  for i in $(seq "$rounds"); do
    k=0
    for bin in ${variants//,/ }; do
      k=$((k + 1))
      timed "$dir" "$bin" engine 1 0.01 0
      base=$wall
      total=0 pairs=0
      for r in "${runs[@]}"; do
        # shellcheck disable=SC2086
        timed "$dir" "$bin" engine 1 $r
        total=$(echo "$total + $wall - $base" | bc -l)
        pairs=$((pairs + rows))
      done
      nets[$k]="${nets[$k]:-} $total"
    done
  done
  k=0
  for bin in ${variants//,/ }; do
    k=$((k + 1))
    net=$(echo "${nets[$k]}" | tr ' ' '\n' | grep . | median)
    rate=$(echo "$pairs * 20000 / $net" | bc -l)
    [ -n "${firstRate[$k]:-}" ] || firstRate[$k]=$rate
    printf "n=%-6s program %d: %s pairs x 20000 SNPs, net %.2f s (median of %d; load run %.2f s), %.3g pair-markers/s, %.3f of the first set's rate\n" \
      "$set" "$k" "$pairs" "$net" "$rounds" "$base" "$rate" "$(echo "$rate / ${firstRate[$k]}" | bc -l)"
  done
  unset nets
done
echo "programs: $variants"
echo "work directory: $work"
