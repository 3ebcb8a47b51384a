#!/usr/bin/env bash
# How many markers it takes to tell each relationship from unrelated: for
# two-allele SNPs in linkage equilibrium on 22 chromosomes of 160 cM
# (pedsim --plink-binary, skewed frequencies), the expected LOD against
# unrelated that pedtally-prep's report gives for a pair of each
# relationship and for an unrelated pair, at a growing number of markers.
# A relationship is "told apart" when both lie more than the flag margin
# of 2 LOD from 0, two sd in (the report's own rule).
#
#   bench/run_markers_needed.sh [--work DIR] [--counts LIST]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work="" counts="110 220 440 660 1100 2200 4400"
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=$2; shift ;;
    --counts) counts=${2//,/ }; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
source "$here/bench/build_tools.sh"
bench_build pedtally-markers pedtally-prep pedsim
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "SNPs in linkage equilibrium, 22 chromosomes of about 160 cM, skewed frequencies, 40 families"
echo
echo "| SNPs | polymorphic | MZ twins | parent/offspring | full sibs | half sibs |"
echo "|---|---|---|---|---|---|"
for n in $counts; do
  per=$(( (n + 21) / 22 ))
  spacing=$(awk -v p="$per" 'BEGIN { printf "%.4f", 160 / p }')
  "$build/tools/pedsim" --seed 1 --families 40 --chromosomes 22 --markers "$per" \
    --spacing-cm "$spacing" --frequency-mode skewed --plink-binary "$work/snp$n" "$work/sim$n" >/dev/null
  rm -rf "$work/run$n"
  "$build/pedtally-prep" --bfile "$work/snp$n" --out "$work/run$n" >/dev/null
  # "  - full sibs: 10.8 (sd 3.7) if full sibs, -9.0 (sd 2.9) if unrelated; separation 19.8, told apart"
  awk -v n="$((per * 22))" '
    /^Information:/ { poly = $2 }
    /^  - (MZ twins|parent\/offspring|full sibs|half sibs): / {
      split($0, a, ": "); rest = a[2]
      split(rest, b, " if "); related = b[1]
      verdict = (rest ~ /NOT told apart/) ? "no" : "yes"
      cell[++k] = related " (" verdict ")"
    }
    END { printf "| %s | %s | %s | %s | %s | %s |\n", n, poly, cell[1], cell[2], cell[3], cell[4] }
  ' "$work/run$n/prep_report.txt"
done
echo
echo "Each cell: the expected LOD against unrelated for a pair of that relationship"
echo "(sd), and whether the report counts it told apart from an unrelated pair."
