#!/usr/bin/env bash
# Writes a run directory with every marker of another K times, the copies
# 0.001 cM apart and their genotypes the same: markers in perfect linkage
# disequilibrium, from any pedsim set (one family header or individual a
# line, as pedsim writes them).
#
#   tools/copy_markers.sh DIR OUT K
set -euo pipefail
in=$1 out=$2 copies=$3
mkdir -p "$out"
awk -v K="$copies" '
  { for (i = 1; i <= NF; i++) t[++n] = $i }
  END {
    p = 1; nc = t[p++]; print nc
    for (c = 0; c < nc; c++) {
      nm = t[p++]; print nm * K; line = ""
      for (m = 0; m < nm; m++) { for (j = 1; j < K; j++) line = line " 0.001"; if (m < nm - 1) line = line " " t[p++] }
      print substr(line, 2)
      for (m = 0; m < nm; m++) { na = t[p++]; s = na " "; for (a = 0; a < na; a++) s = s " " t[p++]; for (j = 0; j < K; j++) print s }
    }
  }' "$in/pedtally.map" > "$out/pedtally.map"
# One field at a time: a line built by concatenation grows quadratically.
awk -v K="$copies" 'NR == 1 || NF <= 2 { print; next }
  { printf "%s %s %s %s", $1, $2, $3, $4
    for (i = 5; i < NF; i += 2) for (j = 0; j < K; j++) printf "  %s %s", $i, $(i + 1)
    printf "\n" }' "$in/pedtally.gen" > "$out/pedtally.gen"
