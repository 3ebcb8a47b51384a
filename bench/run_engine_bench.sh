#!/usr/bin/env bash
# Speed of the pair engine (exact, portable fast and fast kernel) against the straightforward
# pair-by-pair path, and of the fast kernel against PLINK 1.9's --genome,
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
. "$here/bench/build_tools.sh"
bench_build pedtally-bench pedtally_variants pedsim load_bench kernel_bench
variants="$build/tools/pedtally_variants"
pedsim="$build/tools/pedsim"
cores=$(nproc)

# Runs a command under /usr/bin/time -v in a directory; sets wall (s, from
# the clock around it) and rss (MB, its peak resident memory).
timed() {
  local dir=$1; shift
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$dir" && /usr/bin/time -v -o "$work/time.log" "$@" >/dev/null 2>"$work/stderr.log")
  t1=$(date +%s.%N)
  wall=$(echo "$t1 - $t0" | bc -l)
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.log")
}

# The shorter of two walls, the first possibly empty.
shorter() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# timed, N times; keeps the shortest wall (this kind of machine varies by a
# third from run to run).
best_timed() {
  local n=$1; shift
  local best="" i
  for i in $(seq "$n"); do
    timed "$@"
    best=$(shorter "$best" "$wall")
  done
  wall=$best
}

rows() { grep -c '^[-0-9]' "$1" || true; }

# Pair-markers per second per core of a run that took `wall` seconds on `t` threads.
rate() { echo "$1 / ($2 * $3)" | bc -l; }

# Thread counts to measure: 1, 2, 4, ... and all.
thread_counts() {
  local t=1
  while [ "$t" -lt "$cores" ]; do echo "$t"; t=$((t * 2)); done
  echo "$cores"
}

# make_set NAME PEDSIM-OPTIONS...: generates a data set; sets dir.
make_set() {
  local name=$1; shift
  dir="$work/$name"
  mkdir -p "$dir"
  "$pedsim" "$@" "$dir" >/dev/null
}

# bench_set NAME MARKERS PEDSIM-OPTIONS...
bench_set() {
  local name=$1 markers=$2; shift 2
  make_set "$name" "$@"
  echo "== $name: $(du -h "$dir/pedtally.gen" | cut -f1) of genotypes, $markers markers, all pairs"
  timed "$dir" "$variants" reference 0.01 1
  local refWall=$wall
  cp "$dir/pedtally_out.csv" "$dir/reference.csv"
  local pairs
  pairs=$(rows "$dir/reference.csv")
  local pm=$((pairs * markers))
  printf "  %-24s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB\n" "reference (1 thread)" "$refWall" \
    "$(rate $pm "$refWall" 1)" "$rss"
  timed "$dir" "$variants" exact-engine 1 0.01 1
  cmp -s "$dir/pedtally_out.csv" "$dir/reference.csv" || { echo "  OUTPUT DIFFERS (exact engine)"; exit 1; }
  printf "  %-24s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB  %6.2fx vs reference\n" \
    "exact engine (1 thread)" "$wall" "$(rate $pm "$wall" 1)" "$rss" "$(echo "$refWall / $wall" | bc -l)"
  local exactOne=$wall
  timed "$dir" "$variants" exact-engine "$cores" 0.01 1
  cmp -s "$dir/pedtally_out.csv" "$dir/reference.csv" || { echo "  OUTPUT DIFFERS (exact engine)"; exit 1; }
  printf "  %-24s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB  %6.2fx vs 1 thread (target %.2fx)\n" \
    "exact engine ($cores threads)" "$wall" "$(rate $pm "$wall" "$cores")" "$rss" \
    "$(echo "$exactOne / $wall" | bc -l)" "$(echo "0.85 * $cores" | bc -l)"
  local t oneWall=""
  for t in $(thread_counts); do
    best_timed 3 "$dir" "$variants" engine "$t" 0.01 1
    cmp -s "$dir/pedtally_out.csv" "$dir/reference.csv" || { echo "  OUTPUT DIFFERS at $t threads"; exit 1; }
    [ -n "$oneWall" ] || oneWall=$wall
    printf "  %-24s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB  %6.2fx vs 1 thread  %7.2fx vs reference\n" \
      "fast engine ($t threads)" "$wall" "$(rate $pm "$wall" "$t")" "$rss" \
      "$(echo "$oneWall / $wall" | bc -l)" "$(echo "$refWall / $wall" | bc -l)"
  done
  local fastWall=$oneWall
  best_timed 3 "$dir" "$variants" portable-engine 1 0.01 1
  cmp -s "$dir/pedtally_out.csv" "$dir/reference.csv" || { echo "  OUTPUT DIFFERS (portable)"; exit 1; }
  printf "  %-24s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB  fast engine %.2fx its speed\n" \
    "portable fast (1 thread)" "$wall" "$(rate $pm "$wall" 1)" "$rss" "$(echo "$wall / $fastWall" | bc -l)"
  echo "  the kernel alone (bench/kernel_bench):"
  "$build/bench/kernel_bench" "$dir/pedtally.map" "$dir/pedtally.gen" | sed 's/^/    /'
  timed "$dir" "$variants" engine 1 0.01 1
  echo "  $pairs pairs with a row; $(grep -o 'exact fallbacks: [0-9]*' "$work/stderr.log")" \
       "($(echo "100 * $(grep -o 'fallbacks: [0-9]*' "$work/stderr.log" | cut -d' ' -f2) / $pairs" | bc -l | cut -c1-6)%);" \
       "outputs identical to the reference at every thread count"
  if [ "$name" = snp ] && command -v plink1.9 >/dev/null; then
    "$here/bench/to_plink.sh" "$dir" "$dir/plink"
    # Both on one core, taking turns, the shortest of five runs each.
    local plinkWall="" oursWall="" i
    for i in 1 2 3 4 5; do
      timed "$dir" taskset -c 0 plink1.9 --file plink --genome full --threads 1 --allow-no-sex --out plink
      plinkWall=$(shorter "$plinkWall" "$wall")
      timed "$dir" taskset -c 0 "$variants" engine 1 0.01 1
      oursWall=$(shorter "$oursWall" "$wall")
    done
    printf "  %-24s %8.2f s; pedtally on the same core %.2f s: %.2fx PLINK's time (best of 5 each)\n" \
      "plink1.9 --genome full" "$plinkWall" "$oursWall" "$(echo "$oursWall / $plinkWall" | bc -l)"
  fi
}

echo "machine: $cores CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
if [ $quick = 1 ]; then
  bench_set snp 400 --seed 5 --families 15 --shape nuclear --chromosomes 4 --markers 100 --alleles 2 --missing 0.01
  bench_set microsatellite 120 --seed 6 --families 15 --shape nuclear --chromosomes 4 --markers 30 --alleles 6-15 --missing 0.01
else
  bench_set snp 2000 --seed 5 --families 75 --shape nuclear --chromosomes 10 --markers 200 --alleles 2 --missing 0.01
  bench_set microsatellite 400 --seed 6 --families 75 --shape nuclear --chromosomes 10 --markers 40 --alleles 6-15 --missing 0.01
  bench_set microsatellite_10 1000 --seed 9 --families 75 --shape nuclear --chromosomes 10 --markers 100 --alleles 10 --missing 0.01
fi

# Thread scaling of the fast engine where the pairs, not the loading, take
# the time; outputs compared across thread counts.
scale_set() {
  local name=$1 markers=$2; shift 2
  make_set "$name" "$@"
  echo "== $name: $(du -h "$dir/pedtally.gen" | cut -f1) of genotypes, $markers markers, all pairs, fast engine only"
  local t oneWall="" pairs=0 pm=0
  for t in $(thread_counts); do
    # One thread: the shortest of three runs, as in bench_set.
    if [ "$t" = 1 ]; then best_timed 3 "$dir" "$variants" engine 1 0.01 1; else timed "$dir" "$variants" engine "$t" 0.01 1; fi
    if [ -z "$oneWall" ]; then
      oneWall=$wall
      cp "$dir/pedtally_out.csv" "$dir/one_thread.csv"
      pairs=$(rows "$dir/one_thread.csv")
      pm=$((pairs * markers))
    else
      cmp -s "$dir/pedtally_out.csv" "$dir/one_thread.csv" || { echo "  OUTPUT DIFFERS at $t threads"; exit 1; }
    fi
    printf "  %-24s %8.2f s  %10.3g pair-markers/s/core  %7.1f MB  %6.2fx vs 1 thread\n" \
      "fast engine ($t threads)" "$wall" "$(rate $pm "$wall" "$t")" "$rss" "$(echo "$oneWall / $wall" | bc -l)"
  done
  echo "  $pairs pairs with a row; $(grep -o 'exact fallbacks: [0-9]*' "$work/stderr.log")"
  rm -f "$dir/pedtally_out.csv" "$dir/one_thread.csv"
}

if [ $quick = 0 ]; then
  scale_set snp_scaling 10000 --seed 8 --families 250 --shape nuclear --chromosomes 10 --markers 1000 --alleles 2 --missing 0.01
  scale_set microsatellite_10_scaling 1000 --seed 11 --families 250 --shape nuclear --chromosomes 10 --markers 100 --alleles 10 --missing 0.01
fi

if [ $large = 1 ]; then
  make_set large --seed 7 --families 1000 --shape nuclear --chromosomes 10 --markers 5000 --alleles 2 --missing 0.01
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
