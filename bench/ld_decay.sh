#!/usr/bin/env bash
# Mean r^2 between SNPs by distance, from plink1.9 --r2 on a PLINK binary
# fileset: the LD decay that the array mode of tools/pedsim aims at (human
# arrays: about 0.4-0.5 at 0-5 kb, about 0.1 at 50-100 kb).
#
#   bench/ld_decay.sh PREFIX [--keep-founders]
#
# Every pair of SNPs within 100 kb on a chromosome, among the individuals
# of the fileset (with --keep-founders only those without parents, as
# relatives inflate r^2 a little), SNPs of minor allele frequency at least
# 0.05.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [--keep-founders]" >&2; exit 2; }
prefix=$1
command -v plink1.9 >/dev/null || { echo "plink1.9 not found" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
filter=()
if [ "${2:-}" = --keep-founders ]; then
  awk '$3 == 0 && $4 == 0 { print $1, $2 }' "$prefix.fam" > "$tmp/founders"
  filter=(--keep "$tmp/founders")
fi
plink1.9 --bfile "$prefix" "${filter[@]}" --maf 0.05 --r2 --ld-window 100000 --ld-window-kb 100 \
  --ld-window-r2 0 --allow-no-sex --out "$tmp/ld" >/dev/null
awk 'NR > 1 {
       d = ($5 - $2) / 1000
       b = d < 5 ? 1 : d < 10 ? 2 : d < 20 ? 3 : d < 50 ? 4 : 5
       n[b]++; s[b] += $7
     }
     END {
       split("0-5 5-10 10-20 20-50 50-100", name, " ")
       printf "%-10s %10s %8s\n", "kb", "pairs", "mean_r2"
       for (b = 1; b <= 5; b++) printf "%-10s %10d %8.3f\n", name[b], n[b], n[b] ? s[b] / n[b] : 0
     }' "$tmp/ld.ld"
