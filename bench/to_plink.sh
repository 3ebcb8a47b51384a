#!/usr/bin/env bash
# Writes a run directory's pedtally.map and pedtally.gen (laid out as pedsim
# writes them: one family header or individual a line) as a PLINK text
# fileset (PREFIX.ped, PREFIX.map), for comparisons with PLINK on the same
# data. Markers are named c<chromosome>_<marker>; positions are the running
# sum of the distances in cM, and base pairs 1,000,000 per cM.
#
#   bench/to_plink.sh RUN_DIR PREFIX
set -euo pipefail
dir=$1 prefix=$2
awk -v out="$prefix.map" '
  BEGIN { RS = "[ \t\r\n]+" }
  NR == 1 { nchrom = $1; c = 1; state = "count"; next }
  state == "count" { n = $1; m = 0; pos = 0; left = n - 1; state = left ? "dist" : "alleles"
                     print c, "c" c "_1", 0, 1 > out; next }
  state == "dist" { pos += $1; m++; print c, "c" c "_" m + 1, pos, int(pos * 1000000) + 1 > out
                    if (--left == 0) { state = "alleles"; k = 0 }; next }
  state == "alleles" { skip = $1; state = skip ? "freq" : "next"
                       if (!skip) { if (++k == n) { c++; state = "count" } }; next }
  state == "freq" { if (--skip == 0) { if (++k == n) { c++; state = "count" } else state = "alleles" }; next }
' "$dir/pedtally.map"
awk -v out="$prefix.ped" '
  NR == 1 || NF == 0 { next }
  NF == 2 { fam = $1; next }
  { id = $1; father = $2; mother = $3; sex = $4 == 2 ? 2 : 1
    # The genotypes as they are: one substitution a line, not one
    # concatenation a field (minutes on a gigabyte of genotypes).
    sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+[^ \t]+[ \t]+[^ \t]+/, "")
    print fam " " id " " father " " mother " " sex " -9" $0 > out }
' "$dir/pedtally.gen"
