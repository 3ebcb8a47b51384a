#!/usr/bin/env bash
# pedtally --bfile P --all-pairs --keep flagged against plink2
# --make-king-table --king-table-filter 0.0442 and plink1.9 --genome --min 0.1
# on the same PLINK binary files (written by pedsim --plink-binary), on the
# same threads, one after another in the same run, each under
# /usr/bin/time -v: wall time and peak memory; pedtally's stages from the
# times at which it prints its lines; then bed_load_bench for the loading
# stages on one thread and the fill of the store on all (GB of .bed a second).
#
#   bench/run_bfile_compare.sh [--sets LIST] [--threads N] [--work DIR] [--build DIR]
#
# --build: a Release build directory to build the programs in (default: one
# under the work directory).
# LIST: comma-separated among 10k (9,982 individuals in 1,572 families x
# 20,000 SNPs, a 50 MB .bed) and 100k (99,6xx in 15,720 families x 20,000
# SNPs, 500 MB; plink1.9 --genome is left out there: hours). Default: 10k.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
sets=10k threads=15 work="" build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sets) sets=$2; shift ;;
    --threads) threads=$2; shift ;;
    --work) work=$2; shift ;;
    --build) build=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
for p in plink2 plink1.9; do command -v $p >/dev/null || { echo "$p not found" >&2; exit 2; }; done
[ -n "$work" ] || work=$(mktemp -d /tmp/pedtally-bfile-XXXXXX)
mkdir -p "$work"
[ -n "$build" ] || { build="$work/build"; cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null; }
cmake --build "$build" -j "${BUILD_JOBS:-6}" --target pedtally pedsim bed_load_bench >/dev/null
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown); $(plink2 --version | head -1); $(plink1.9 --version | head -1)"

# timed NAME DIR COMMAND...: wall (s) and peak memory (MB) under /usr/bin/time -v.
timed() {
  local name=$1 dir=$2; shift 2
  (cd "$dir" && /usr/bin/time -v -o "$work/time.log" "$@" >"$work/$name.out" 2>"$work/$name.err")
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.log")
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time.log")
  printf "  %-58s %8.2f s  peak %6s MB\n" "$name" "$wall" "$rss"
}

# Each line of standard input with the seconds since the start before it.
stamped() {
  local t0=${EPOCHREALTIME/./} line t
  while IFS= read -r line; do
    t=$(( (${EPOCHREALTIME/./} - t0) / 10000 ))
    printf '%d.%02d %s\n' $((t / 100)) $((t % 100)) "$line"
  done
}

compare() {
  local name=$1; shift
  local dir="$work/$name"
  mkdir -p "$dir"
  [ -f "$dir/set.bed" ] || "$build/tools/pedsim" "$@" --plink-binary "$dir/set" "$dir/sim" >/dev/null
  echo "== $name: $(wc -l <"$dir/set.fam") individuals x $(wc -l <"$dir/set.bim") SNPs, .bed $(stat -c %s "$dir/set.bed") bytes, $threads threads"
  timed "pedtally --bfile set --all-pairs --keep flagged -t $threads" "$dir" \
    bash -c "$(declare -f stamped); stdbuf -oL '$build/pedtally' --bfile set --all-pairs --keep flagged -t $threads | stamped"
  grep -E ' -Loading genotype| -Calculating| -Freeing|^[0-9.]+ Output:' "$work/pedtally --bfile set --all-pairs --keep flagged -t $threads.out" |
    sed 's/^/    at /' || true
  echo "    rows written: $(($(wc -l <"$dir/pedtally_out.csv") - 1)) (with the families' empty lines)"
  timed "plink2 --make-king-table --king-table-filter 0.0442" "$dir" \
    plink2 --bfile set --make-king-table --king-table-filter 0.0442 --threads "$threads" --out king
  if [ "$name" != 100k ]; then
    timed "plink1.9 --genome --min 0.1" "$dir" \
      plink1.9 --bfile set --genome --min 0.1 --threads "$threads" --allow-no-sex --out genome
  fi
  echo "  loading stages on one thread, and the fill on all (bed_load_bench):"
  "$build/bench/bed_load_bench" "$dir/set" "$threads" | sed 's/^/    /'
}

for set in ${sets//,/ }; do
  case "$set" in
    10k) compare 10k --seed 5 --families 1572 --chromosomes 20 --markers 1000 --missing 0.01 ;;
    100k) compare 100k --seed 5 --families 15720 --chromosomes 20 --markers 1000 --missing 0.01 ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
done
echo "work directory: $work"
