#!/usr/bin/env bash
# What frequencies per cluster cost a --bfile run: a simulated SNP cohort
# (pedsim --plink-binary), run as pedtally --bfile with and without
# --within on a cluster file that puts the families in K clusters in turn
# (family k in cluster k mod K). Within families (every pair of a family is
# of one cluster) and all pairs; best of --rounds walls of each, and the
# ratio with --within to without, both from the same run of this script.
#
#   bench/run_within_cost.sh [--rounds N] [--families N] [--markers N]
#                            [--clusters K] [--threads N] [--work DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 families=200 markers=2000 clusters=2 threads=4 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --families) families=$2; shift ;;
    --markers) markers=$2; shift ;;
    --clusters) clusters=$2; shift ;;
    --threads) threads=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
. "$here/bench/build_tools.sh"
bench_build pedtally-within pedtally pedsim

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $threads threads"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$build/tools/pedsim" --seed 7 --families "$families" --chromosomes 10 --markers "$markers" \
  --spacing-cm 0.5 --frequency-mode skewed --plink-binary "$work/c" "$work/sim" >/dev/null
awk -v k="$clusters" '!($1 in f) { f[$1] = n++ } { print $1, $2, "c" (f[$1] % k) }' "$work/c.fam" >"$work/c.clusters"
echo "cohort: $(wc -l <"$work/c.fam") individuals, $((10 * markers)) SNPs, $clusters clusters"

best() {
  local t b=""
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f %e -o "$work/time.log" "$build/pedtally" --bfile "$work/c" -t "$threads" \
      -o "$work/out/r.csv" "$@" >/dev/null
    t=$(tail -1 "$work/time.log")
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
  done
  echo "$b"
}
mkdir -p "$work/out"
for mode in within-families all-pairs; do
  args=()
  [ "$mode" = all-pairs ] && args=(--all-pairs)
  pooled=$(best "${args[@]}")
  per=$(best "${args[@]}" --within "$work/c.clusters")
  awk -v m="$mode" -v p="$pooled" -v w="$per" 'BEGIN { printf "%-16s pooled %6.2f s   --within %6.2f s   ratio %.2f\n", m, p, w, w / p }'
done
