#!/usr/bin/env bash
# Planted pedigree errors among relatives of every class, caught or not: a
# pedsim cohort (--shape relatives: nuclear, half-sib and three-generation
# families, the last with first cousins, half-avuncular pairs and half
# cousins; families of one or two unrelated founders besides) with
# deliberate errors of every kind pedsim plants (non-paternity, also of a
# grandchild without sibs whose recorded father is untyped; sample swaps
# between families, also of a grandchild without sibs, its parents
# untyped, with an unrelated individual; MZ twins recorded as full sibs;
# half sibs recorded as full sibs), on 22 chromosomes of 160 cM (pedsim's Kosambi gene dropping,
# markers in linkage equilibrium, evenly spaced on average; 1 % of
# genotypes missing, 0.25 % of alleles replaced by another, so about 0.5 %
# of genotypes wrong). For each marker set it runs pedtally --format tsv
# within families with --relationships five and extended (the default
# error rate) and, on the SNP sets, plink1.9 --genome full rel-check on the
# same genotypes (pedsim --plink-binary, same seed) through the usual
# degree rule (PI_HAT above 0.707 MZ, 0.354 first degree, parent/offspring
# where Z0 < 0.1, 0.177 second, 0.0884 third degree, else unrelated; a
# pair is hit when its call is not the recorded relationship's degree,
# half first cousins counting as unrelated). It prints, per set, the
# planted errors with a wrong scored pair and how many of them a flag
# catches, the wrong pairs and the correctly recorded pairs by class, and
# how often the extended run's best LOD is the truth
# (bench/planted_errors_score.awk). The sets of --across LIST (none by
# default) also run over all pairs (--all-pairs --keep flagged, five and
# extended): the pairs of different families flagged whose samples are
# none swapped, so unrelated in truth, by the relationship they are
# flagged for (minutes at 4,994 SNPs; the extended run's cost grows with
# the markers).
#
#   bench/run_planted_errors.sh [--sets LIST] [--across LIST] [--families N]
#                               [--unrelated N] [--error-count N] [--seed N]
#                               [--threads N] [--work DIR]
#
# LIST: comma-separated among msat400 (18 markers of 8 equally frequent
# alleles a chromosome, 396 in all), snp1k (45 a chromosome, 990), snp5k
# (227, 4,994), snp20k (909, 19,998); default all. Defaults: 250 families
# and 60 of unrelated founders (about 2,200 people), 5 errors of each kind
# (40 in all), seed 35, 3 threads.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sets=msat400,snp1k,snp5k,snp20k across="" families=250 unrelated=60 errorcount=5 seed=35 threads=3 work=""
. "$here/bench/build_tools.sh"
bench_options "sets across families unrelated errorcount seed threads work" "$@"
bench_build pedtally-planted pedtally pedsim

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
have_plink=0
command -v plink1.9 > /dev/null && have_plink=1 && echo "plink1.9: $(plink1.9 --version)"

# set NAME: markers a chromosome, alleles, spacing in cM (160 cM a chromosome).
layout() {
  case $1 in
    msat400) echo 18 8 ;;
    snp1k) echo 45 2 ;;
    snp5k) echo 227 2 ;;
    snp20k) echo 909 2 ;;
    *) echo "unknown set $1" >&2; exit 2 ;;
  esac
}

IFS=, read -r -a list <<< "$sets"
for set in "${list[@]}"; do
  read -r per alleles < <(layout "$set")
  spacing=$(awk -v n="$per" 'BEGIN { printf "%.4f", 160 / (n - 1) }')
  dir=$work/$set
  cohort=(--seed "$seed" --families "$families" --unrelated "$unrelated" --shape relatives
          --chromosomes 22 --markers "$per" --spacing-cm "$spacing" --alleles "$alleles"
          --missing 0.01 --geno-error 0.0025 --errors --half-sib-error --untyped-father-error
          --unrelated-swap-error --error-count "$errorcount")
  mkdir -p "$dir"
  "$build/tools/pedsim" "${cohort[@]}" --pairs "$dir/pairs.txt" "$dir" > "$dir/pedsim.log"
  typed=$(awk 'NF > 2 { t = 0; for (k = 5; k <= NF && !t; ++k) t = $k != 0; n += t } END { print n }' "$dir/pedtally.gen")
  echo
  echo "### $set: $(sed -n 's/^ *\([0-9]* families.*individuals\)$/\1/p' "$dir/pedsim.log"), $typed typed;" \
       "$((22 * per)) markers of $alleles alleles, 22 x 160 cM"
  for rel in five extended; do
    start=$(date +%s.%N)
    "$build/pedtally" -C "$dir" -t "$threads" --format tsv --relationships "$rel" -o "$dir/$rel.tsv" \
      > "$dir/$rel.log" 2> "$dir/$rel.err"
    echo "pedtally --relationships $rel: $(($(wc -l < "$dir/$rel.tsv") - 1)) pairs," \
         "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s"
  done
  calls=()
  if [ "$have_plink" = 1 ] && [ "$alleles" = 2 ]; then
    mkdir -p "$dir/plink"
    "$build/tools/pedsim" "${cohort[@]}" --plink-binary "$dir/plink/set" "$dir/plink" > /dev/null
    plink1.9 --bfile "$dir/plink/set" --genome full rel-check --threads "$threads" --allow-no-sex \
      --out "$dir/plink/genome" > /dev/null
    awk 'NR > 1 { h = $10; c = h > 0.707 ? "MZ" : h > 0.354 ? ($7 < 0.1 ? "PO" : "FS") : h > 0.177 ? "2nd" : h > 0.0884 ? "3rd" : "UN"
                  print $1, $2, $3, $4, c }' "$dir/plink/genome.genome" > "$dir/genome.calls"
    calls=("$dir/genome.calls")
  fi
  awk -v markers="$set" -f "$here/bench/planted_errors_score.awk" "$dir/errors.txt" "$dir/pairs.txt" \
    "$dir/five.tsv" "$dir/extended.tsv" "${calls[@]}"
  [[ ",$across," == *",$set,"* ]] || continue
  echo
  echo "#### $set: flagged pairs of different families, neither sample swapped (unrelated in truth)"
  echo
  for rel in five extended; do
    start=$(date +%s.%N)
    "$build/pedtally" -C "$dir" -t "$threads" --all-pairs --keep flagged --format tsv --relationships "$rel" \
      -o "$dir/all_$rel.tsv" > /dev/null 2> "$dir/all_$rel.err"
    seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.0f", e - s }')
    # Samples carrying another's genotypes: the swaps of errors.txt.
    awk -v rel="$rel" -v s="$seconds" 'FNR == NR { if (/sample swap/) swapped[$1 " " $2] = 1; next }
      FNR == 1 { next }
      { split($0, f, "\t") }
      f[1] != f[3] && !((f[1] " " f[2]) in swapped) && !((f[3] " " f[4]) in swapped) { ++n; ++by[f[6]] }
      END { line = ""; for (c in by) line = line ", " c " " by[c]
            printf "- %s (%s s): %d%s\n", rel, s, n, n ? " (" substr(line, 3) ")" : "" }' \
      "$dir/errors.txt" "$dir/all_$rel.tsv"
  done
  awk '/pairs recorded unrelated of this run/ { sub(/^pedtally: calibration: /, ""); print "- five: " $0 }' \
    "$dir/all_five.err"
done
