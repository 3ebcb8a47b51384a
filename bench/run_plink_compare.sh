#!/usr/bin/env bash
# PedTally's fast engine against plink1.9 --genome full on the same data, in
# the same run: simulated SNP sets of growing cohorts, all pairs, both
# programs pinned to the same cores and taking turns, each timed with
# /usr/bin/time -v; the median and the best wall of each, their ratio, and
# pair-markers per second per core for PedTally. PedTally's output on one
# thread is compared (cmp) with its output on all threads.
#
#   bench/run_plink_compare.sh [--rounds N] [--sets LIST] [--work DIR] [--no-scaling]
#
# LIST: comma-separated among 1k (about 1,000 individuals x 10,000 SNPs, one
# core), 1kmt (the same on all cores), 2k (2,000 x 20,000, one core), 4k
# (4,000 x 50,000, all cores),
# 10k (10,000 x 20,000, one core: the cost per pair-marker at scale),
# 10kmt (10,000 x 20,000, all cores). Default: 1k,1kmt,2k,4k. On all cores
# the scaling is measured against one more run on one core (minutes on the
# larger sets), unless --no-scaling.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 sets=1k,1kmt,2k,4k work="" scaling=1
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift ;;
    --sets) sets=$2; shift ;;
    --work) work=$2; shift ;;
    --no-scaling) scaling=0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
command -v plink1.9 >/dev/null || { echo "plink1.9 not found" >&2; exit 2; }
. "$here/bench/build_tools.sh"
bench_build pedtally-plink pedtally_variants pedsim
variants="$build/tools/pedtally_variants"
cores=$(nproc)
last=$((cores - 1))

echo "machine: $cores CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
echo "vector flags: $(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -E '^avx' | sort -u | tr '\n' ' ')"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown); plink: $(plink1.9 --version 2>/dev/null | head -1)"

# Runs a command in a directory under /usr/bin/time -v; sets wall (s) and
# rss (MB).
timed() {
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -v -o "$work/time.log" "$@" >/dev/null 2>"$work/stderr.log")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.log")
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time.log")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { sort -g | head -1; }

# compare NAME THREADS MARKERS PEDSIM-OPTIONS...
compare() {
  local name=$1 threads=$2 markers=$3; shift 3
  local dir="$work/$name"
  mkdir -p "$dir"
  [ -f "$dir/pedtally.gen" ] || "$build/tools/pedsim" "$@" "$dir" >/dev/null
  [ -f "$dir/plink.ped" ] || "$here/bench/to_plink.sh" "$dir" "$dir/plink"
  local pin="0"
  [ "$threads" = 1 ] && pin=$last || pin="0-$last"
  local i plinkWalls="" oursWalls="" oursRss=0
  for i in $(seq "$rounds"); do
    timed "$dir" taskset -c "$pin" plink1.9 --file plink --genome full --threads "$threads" \
      --allow-no-sex --out plink
    plinkWalls="$plinkWalls $wall"
    timed "$dir" taskset -c "$pin" "$variants" engine "$threads" 0.01 1
    oursWalls="$oursWalls $wall"
    oursRss=$rss
  done
  local pairs fallbacks
  pairs=$(grep -o 'pairs with a row: [0-9]*' "$work/stderr.log" | grep -o '[0-9]*$')
  fallbacks=$(grep -o 'fallbacks: [0-9]*' "$work/stderr.log" | grep -o '[0-9]*$')
  local pm pb om ob
  pm=$(echo "$plinkWalls" | tr ' ' '\n' | grep . | median)
  pb=$(echo "$plinkWalls" | tr ' ' '\n' | grep . | best)
  om=$(echo "$oursWalls" | tr ' ' '\n' | grep . | median)
  ob=$(echo "$oursWalls" | tr ' ' '\n' | grep . | best)
  printf "== %s (%s thread(s), cores %s): %s pairs with a row x %s markers; fallbacks %s (%.4f%%)\n" \
    "$name" "$threads" "$pin" "$pairs" "$markers" "$fallbacks" "$(echo "100 * $fallbacks / $pairs" | bc -l)"
  printf "  plink1.9 --genome full  median %8.2f s  best %8.2f s\n" "$pm" "$pb"
  printf "  pedtally                median %8.2f s  best %8.2f s  peak %s MB  %.3g pair-markers/s/core (median)\n" \
    "$om" "$ob" "$oursRss" "$(echo "$pairs * $markers / ($om * $threads)" | bc -l)"
  printf "  ratio pedtally / plink1.9: median %.2f, best %.2f\n" \
    "$(echo "$om / $pm" | bc -l)" "$(echo "$ob / $pb" | bc -l)"
  if [ "$threads" != 1 ] && [ "$scaling" = 1 ]; then
    cp "$dir/pedtally_out.csv" "$dir/many.csv"
    timed "$dir" taskset -c "$last" "$variants" engine 1 0.01 1
    cmp -s "$dir/pedtally_out.csv" "$dir/many.csv" || { echo "  OUTPUT DIFFERS between 1 and $threads threads"; exit 1; }
    printf "  pedtally on 1 thread %.2f s: scaling %.2fx on %s threads (%.2f x cores); output identical\n" \
      "$wall" "$(echo "$wall / $om" | bc -l)" "$threads" "$(echo "$wall / $om / $threads" | bc -l)"
  fi
}

for set in ${sets//,/ }; do
  case "$set" in
    1k) compare 1k 1 10000 --seed 8 --families 250 --shape nuclear --chromosomes 10 --markers 1000 --alleles 2 --missing 0.01 ;;
    1kmt) compare 1k "$cores" 10000 --seed 8 --families 250 --shape nuclear --chromosomes 10 --markers 1000 --alleles 2 --missing 0.01 ;;
    2k) compare 2k 1 20000 --seed 8 --families 500 --shape nuclear --chromosomes 10 --markers 2000 --alleles 2 --missing 0.01 ;;
    4k) compare 4k "$cores" 50000 --seed 7 --families 1000 --shape nuclear --chromosomes 10 --markers 5000 --alleles 2 --missing 0.01 ;;
    10k) compare 10k 1 20000 --seed 12 --families 2500 --shape nuclear --chromosomes 10 --markers 2000 --alleles 2 --missing 0.01 ;;
    10kmt) compare 10k "$cores" 20000 --seed 12 --families 2500 --shape nuclear --chromosomes 10 --markers 2000 --alleles 2 --missing 0.01 ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
done
echo "work directory: $work"
