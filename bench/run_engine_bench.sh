#!/usr/bin/env bash
# Speed of the pair engine against the straightforward pair-by-pair path,
# measured in one run on the same data:
#   - pair-markers per second per core, all-pairs mode, SNP-like and
#     microsatellite-like markers; the speed-up and the scaling over threads;
#   - peak memory (/usr/bin/time -v) and genotype load throughput against an
#     fscanf token loop (bench/load_bench), on a large within-families set.
# Every engine output is compared with the reference output (cmp).
#
#   bench/run_engine_bench.sh [--quick] [--large] [--work DIR]
#
# --quick  smaller data (a smoke run, seconds)
# --large  also the 4,000 individuals x 50,000 SNP markers set (about 1 GB of
#          genotypes; minutes)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
quick=0 large=0 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --large) large=1 ;;
    --work) work=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$work" ] || work=$(mktemp -d /tmp/pedtally-bench-XXXXXX)
mkdir -p "$work"
build="$work/build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPEDTALLY_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target pedtally_variants pedsim load_bench >/dev/null
variants="$build/tests/pedtally_variants"
pedsim="$build/bench/pedsim"
cores=$(nproc)

# Runs a command under /usr/bin/time -v in a directory; sets wall (s) and rss (MB).
timed() {
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.log")
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.log")
}

rows() { grep -c '^[-0-9]' "$1" || true; }

# bench_set NAME MARKERS PEDSIM-OPTIONS...
bench_set() {
  local name=$1 markers=$2; shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  "$pedsim" "$@" "$dir" >/dev/null
  echo "== $name: $(du -h "$dir/pedtally.gen" | cut -f1) of genotypes, $markers markers, all pairs"
  timed "$dir" "$variants" reference 0.01 1
  local refWall=$wall refRss=$rss
  cp "$dir/pedtally_out.csv" "$dir/reference.csv"
  local pairs
  pairs=$(rows "$dir/reference.csv")
  local pm=$((pairs * markers))
  printf "  %-22s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB\n" "reference (1 thread)" "$refWall" \
    "$(echo "$pm / $refWall" | bc -l)" "$refRss"
  local t=1 oneWall=""
  local list=()
  while [ $t -lt "$cores" ]; do list+=("$t"); t=$((t * 2)); done
  list+=("$cores")
  for t in "${list[@]}"; do
    timed "$dir" "$variants" engine "$t" 0.01 1
    cmp -s "$dir/pedtally_out.csv" "$dir/reference.csv" || { echo "  OUTPUT DIFFERS at $t threads"; exit 1; }
    [ -n "$oneWall" ] || oneWall=$wall
    printf "  %-22s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB  speed-up %5.2fx vs 1 thread, %6.2fx vs reference\n" \
      "engine ($t threads)" "$wall" "$(echo "$pm / ($wall * $t)" | bc -l)" "$rss" \
      "$(echo "$oneWall / $wall" | bc -l)" "$(echo "$refWall / $wall" | bc -l)"
  done
  echo "  $pairs pairs with a row; outputs identical to the reference at every thread count"
}

echo "machine: $cores CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
if [ $quick = 1 ]; then
  bench_set snp 400 --seed 5 --families 15 --shape nuclear --chromosomes 4 --markers 100 --alleles 2 --missing 0.01
  bench_set microsatellite 120 --seed 6 --families 15 --shape nuclear --chromosomes 4 --markers 30 --alleles 6-15 --missing 0.01
else
  bench_set snp 2000 --seed 5 --families 75 --shape nuclear --chromosomes 10 --markers 200 --alleles 2 --missing 0.01
  bench_set microsatellite 400 --seed 6 --families 75 --shape nuclear --chromosomes 10 --markers 40 --alleles 6-15 --missing 0.01
fi

if [ $large = 1 ]; then
  dir="$work/large"
  mkdir -p "$dir"
  "$pedsim" --seed 7 --families 1000 --shape nuclear --chromosomes 10 --markers 5000 --alleles 2 --missing 0.01 "$dir" >/dev/null
  inds=$(awk 'NR == 1 { next } NF == 2 { n += $2 } END { print n }' "$dir/pedtally.gen")
  echo "== large: $inds individuals x 50000 SNP markers, $(du -h "$dir/pedtally.gen" | cut -f1), within families"
  timed "$dir" "$variants" reference 0.01 0
  cp "$dir/pedtally_out.csv" "$dir/reference.csv"
  printf "  %-22s %8.2f s  peak %8.1f MB\n" "reference" "$wall" "$rss"
  timed "$dir" "$variants" engine "$cores" 0.01 0
  cmp -s "$dir/pedtally_out.csv" "$dir/reference.csv" || { echo "  OUTPUT DIFFERS"; exit 1; }
  budget=$(echo "3 * $inds * 50000 / 1000000 + 100" | bc)
  printf "  %-22s %8.2f s  peak %8.1f MB  (target at most %s MB)\n" "engine ($cores threads)" "$wall" "$rss" "$budget"
  "$build/bench/load_bench" "$dir/pedtally.map" "$dir/pedtally.gen" | sed 's/^/  /'
  rm -rf "$dir"
fi
echo "work directory: $work"
