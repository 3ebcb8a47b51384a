#!/usr/bin/env bash
# Marker selection for the linked model, calibrated on simulated SNP arrays
# of known truth: pedsim --array (LD decaying over tens of kb, 1 cM per Mb),
# its LD-free twin (--ld-free: the same pedigree, map and gene flow, markers
# independent), two populations (Fst about 0.1) pooled and one population at
# a time, and an admixed mix pooled. For every cell of a grid of LD-pruning
# thresholds (pedtally-prep --ld-prune R2 --ld-window 50 --ld-step 5, or
# none) and spacings (--thin-cm X, or 0 for none) it runs pedtally-prep and
# pedtally --all-pairs --keep all and prints one row: markers kept, false
# flags among truly unrelated pairs (called anything but unrelated) per
# million such pairs, the true MZ, PO, FS and HS pairs called right, and
# the robust sd (MAD x 1.4826) of LOD(PO) - LOD(UN) among the unrelated
# pairs against the sd that prep_report.txt expects for independent markers.
# Beside it, on the same files, plink2 --make-king-table (kinship cut-offs
# 0.354 / 0.177 / 0.0884, parent/offspring where IBS0 < 0.005) and plink1.9
# --genome (PI_HAT cut-offs twice those, parent/offspring where Z0 < 0.1),
# on all markers and after plink1.9 --indep-pairwise 50 5 0.1: their false
# calls (second degree or closer) among unrelated pairs and their relatives
# called right.
#
#   bench/run_ld_calibration.sh [--work DIR] [--build DIR] [--threads N] [--seed N]
#                               [--sets LIST] [--r2 LIST] [--thin LIST]
#
# LIST of sets: comma-separated among ld, free, pop2 (pooled and per
# population), admix; default all. --r2 and --thin take comma-separated
# values (default 0.05,0.1,0.2,0.5,none and 0,0.05,0.1,0.25,0.5).
# Cohort: 70 families of 2 to 9 people (nuclear, half-sib and
# three-generation) and 30 of one or two unrelated founders, 486 people;
# 7 chromosomes of 100 cM with 6,000 SNPs each (42,000); 1 % missing calls,
# allele errors 0.002; deliberate errors: 3 each of non-paternity, sample
# swap, MZ twin recorded as full sib, half sib recorded as full sib.
# Minutes on 4 cores. Tables go to standard output and DIR/tables.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work="" build="" threads=4 seed=11 sets=ld,free,pop2,admix
r2s=0.05,0.1,0.2,0.5,none thins=0,0.05,0.1,0.25,0.5
while [ $# -gt 0 ]; do
  case "$1" in
    --work) work=$2; shift ;;
    --build) build=$2; shift ;;
    --threads) threads=$2; shift ;;
    --seed) seed=$2; shift ;;
    --sets) sets=$2; shift ;;
    --r2) r2s=$2; shift ;;
    --thin) thins=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for p in plink2 plink1.9; do command -v $p >/dev/null || { echo "$p not found" >&2; exit 2; }; done
[ -n "$work" ] || work=$(mktemp -d /tmp/pedtally-ldcal-XXXXXX)
mkdir -p "$work"
if [ -z "$build" ]; then
  build="$work/build"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPEDTALLY_PREP=ON >/dev/null
fi
cmake --build "$build" -j "${BUILD_JOBS:-4}" --target pedtally pedtally-prep pedsim >/dev/null
score="$here/bench/ld_calibration_score.awk"
tables="$work/tables.md"
: > "$tables"
out() { printf "%s\n" "$*" | tee -a "$tables"; }

cohort=(--array --seed "$seed" --families 70 --unrelated 30 --chromosomes 7 --markers 6000
        --missing 0.01 --geno-error 0.002 --errors --error-count 3 --half-sib-error)

# simulate NAME EXTRA-OPTIONS...: $work/NAME/p.{bed,bim,fam}, truth.txt, clusters.txt
simulate() {
  local name=$1; shift
  local d="$work/$name"
  [ -f "$d/p.bed" ] || "$build/tools/pedsim" "${cohort[@]}" "$@" --plink-binary "$d/p" \
      --truth "$d/truth.txt" --clusters "$d/clusters.txt" "$d" > "$d.sim.log"
}

# decay LABEL PREFIX: mean r^2 by distance among the founders.
decay() {
  out ""
  out "LD decay, $1 (bench/ld_decay.sh --keep-founders; mean r^2 by distance):"
  out ""
  out "$("$here/bench/ld_decay.sh" "$2" --keep-founders | sed 's/^/    /')"
}

# split NAME: one fileset a population, $work/NAME/p_POP1 and p_POP2.
split_populations() {
  local d="$work/$1" pop
  for pop in POP1 POP2; do
    [ -f "$d/p_$pop.bed" ] && continue
    awk -v p="$pop" '$3 == p { print $1, $2 }' "$d/clusters.txt" > "$d/keep_$pop"
    plink1.9 --bfile "$d/p" --keep "$d/keep_$pop" --make-bed --allow-no-sex --out "$d/p_$pop" >/dev/null
  done
}

# median: of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# robust_sd FILE: MAD x 1.4826 of the numbers in FILE.
robust_sd() {
  local m
  m=$(median < "$1")
  awk -v m="$m" '{ d = $1 - m; print d < 0 ? -d : d }' "$1" | median | awk '{ printf "%.1f", 1.4826 * $1 }'
}

# cell PREFIX DIR R2 THIN: prep and pedtally; DIR/calls (normalized), and
# sets kept (markers) and expected (sd of LOD(PO) under independence).
cell() {
  local prefix=$1 d=$2 r2=$3 thin=$4
  local opts=()
  [ "$r2" = none ] || opts+=(--ld-prune "$r2" --ld-window 50 --ld-step 5)
  [ "$thin" = 0 ] || opts+=(--thin-cm "$thin")
  mkdir -p "$d"
  "$build/pedtally-prep" --bfile "$prefix" --out "$d/run" --force "${opts[@]}" > "$d/prep.log"
  "$build/pedtally" -C "$d/run" --all-pairs --keep all --threads "$threads" --ids "$d/run/pedtally_ids.csv" > "$d/run.log"
  awk -F, 'NR > 2 && NF >= 15 {
      c = $6 == "MZ twins" ? "MZ" : $6 == "parent/offspring" ? "PO" : $6 == "full sibs" ? "FS" : $6 == "half sibs" ? "HS" : "UN"
      print $1, $2, $3, $4, c, $12 - $15 }' "$d/run/pedtally_out.csv" > "$d/calls"
  kept=$(sed -n 's/^Markers: [0-9]* read, \([0-9]*\) written.*/\1/p' "$d/run/prep_report.txt")
  expected=$(sed -n 's/.*- parent\/offspring: .*(sd \([0-9.]*\)) if unrelated.*/\1/p' "$d/run/prep_report.txt")
}

# row LABEL TRUTH KEPT EXPECTED CALLS...: one table row.
row() {
  local label=$1 truth=$2 k=$3 e=$4; shift 4
  local s sd
  s=$(awk -f "$score" -v values="$work/values" "$truth" "$@")
  sd=$(robust_sd "$work/values")
  # shellcheck disable=SC2086
  set -- $s
  out "$(printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s / %s = %.2f |' "$label" "$k" \
    "${1#unrelated=}" "${2#false=}" "${3#per_million=}" "${4#MZ=}" "${5#PO=}" "${6#FS=}" "${7#HS=}" \
    "$sd" "$e" "$(echo "$sd / $e" | bc -l)")"
}

header() {
  out ""
  out "### $1"
  out ""
  out "| --ld-prune / --thin-cm | markers | unrelated pairs | false flags | per million | MZ | PO | FS | HS | robust sd LOD(PO)-LOD(UN) / expected |"
  out "|---|---|---|---|---|---|---|---|---|---|"
}

# grid NAME LABEL PREFIX...: the grid over one fileset, or over several
# scored together (one population at a time: each its own frequencies).
grid() {
  local name=$1 label=$2; shift 2
  header "$label"
  local r2 thin p
  for r2 in ${r2s//,/ }; do
    for thin in ${thins//,/ }; do
      local calls=() sumKept=0 sumExp=0 n=0
      for p in "$@"; do
        local d="$work/$name/cell_${r2}_${thin}_$(basename "$p")"
        cell "$p" "$d" "$r2" "$thin"
        calls+=("$d/calls")
        sumKept=$((sumKept + kept)); sumExp=$(echo "$sumExp + $expected" | bc -l); n=$((n + 1))
      done
      local keptLabel=$sumKept
      [ "$n" = 1 ] || keptLabel="$((sumKept / n)) (mean)"
      row "$r2 / $thin" "$work/$name/truth.txt" "$keptLabel" "$(printf '%.1f' "$(echo "$sumExp / $n" | bc -l)")" "${calls[@]}"
    done
  done
}

# peers NAME LABEL PREFIX...: KING and PI_HAT on all markers and after pruning.
peers() {
  local name=$1 label=$2; shift 2
  out ""
  out "### $label: plink2 KING and plink1.9 PI_HAT"
  out ""
  out "| method | unrelated pairs | false calls | per million | MZ | PO | FS | HS |"
  out "|---|---|---|---|---|---|---|---|"
  local pruned method p prefixes=("$@")
  for pruned in all pruned; do
    for method in king genome; do
      local calls=()
      for p in "${prefixes[@]}"; do
        local base="$work/$name/peer_${pruned}_$(basename "$p")" extract=()
        if [ "$pruned" = pruned ]; then
          [ -f "$base.prune.in" ] || plink1.9 --bfile "$p" --indep-pairwise 50 5 0.1 --allow-no-sex --out "$base" >/dev/null
          extract=(--extract "$base.prune.in")
        fi
        if [ "$method" = king ]; then
          plink2 --bfile "$p" "${extract[@]}" --make-king-table --threads "$threads" --out "$base.king" >/dev/null
          awk 'NR > 1 { k = $8; c = k > 0.354 ? "MZ" : k > 0.177 ? ($7 < 0.005 ? "PO" : "FS") : k > 0.0884 ? "HS" : "UN"
                        print $1, $2, $3, $4, c, k }' "$base.king.kin0" > "$base.king.calls"
          calls+=("$base.king.calls")
        else
          plink1.9 --bfile "$p" "${extract[@]}" --genome --threads "$threads" --allow-no-sex --out "$base.genome" >/dev/null
          awk 'NR > 1 { h = $10; c = h > 0.707 ? "MZ" : h > 0.354 ? ($7 < 0.1 ? "PO" : "FS") : h > 0.177 ? "HS" : "UN"
                        print $1, $2, $3, $4, c, h }' "$base.genome.genome" > "$base.genome.calls"
          calls+=("$base.genome.calls")
        fi
      done
      local s
      s=$(awk -f "$score" "$work/$name/truth.txt" "${calls[@]}")
      # shellcheck disable=SC2086
      set -- $s
      out "$(printf '| %s (%s markers) | %s | %s | %s | %s | %s | %s | %s |' \
        "$([ "$method" = king ] && echo "plink2 KING" || echo "plink1.9 PI_HAT")" \
        "$([ "$pruned" = all ] && echo all || echo "--indep-pairwise 50 5 0.1")" \
        "${1#unrelated=}" "${2#false=}" "${3#per_million=}" "${4#MZ=}" "${5#PO=}" "${6#FS=}" "${7#HS=}")"
    done
  done
}

echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown); $(plink2 --version | head -1); $(plink1.9 --version | head -1)"
for set in ${sets//,/ }; do
  case "$set" in
    ld) simulate ld; out "$(sed -n 2,3p "$work/ld.sim.log")"; decay "(a)" "$work/ld/p"
        grid ld "(a) one population with LD" "$work/ld/p"
        peers ld "(a) one population with LD" "$work/ld/p" ;;
    free) simulate free --ld-free
          grid free "(b) its LD-free twin" "$work/free/p"
          peers free "(b) its LD-free twin" "$work/free/p" ;;
    pop2) simulate pop2 --populations 2; split_populations pop2; out ""; out "$(grep Fst "$work/pop2.sim.log")"
          decay "(c) population 1" "$work/pop2/p_POP1"
          grid pop2 "(c) two populations with LD, pooled" "$work/pop2/p"
          grid pop2 "(c) two populations with LD, one at a time" "$work/pop2/p_POP1" "$work/pop2/p_POP2"
          peers pop2 "(c) two populations, pooled" "$work/pop2/p"
          peers pop2 "(c) two populations, one at a time" "$work/pop2/p_POP1" "$work/pop2/p_POP2" ;;
    admix) simulate admix --populations 2 --admixed 0.3
           grid admix "(d) two populations and admixed families (30 %), pooled" "$work/admix/p" ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
done
echo "work directory: $work; tables in $tables"
