#!/usr/bin/env bash
# What a gzip result costs a full all-pairs run: a simulated cohort (pedsim,
# about 1,000 people in families, SNP markers), the whole result written
# (--keep all) to r.csv and to r.csv.gz; best of --rounds walls and the peak
# memory and CPU time (/usr/bin/time -v) of each, the ratio of each to the plain run of
# the same script run, and the compression ratio. --extra "ARGS" adds the
# same two runs with ARGS (a table format, say), still against the plain
# classic run. Every .gz result is checked to unpack to its plain result.
#
#   bench/run_gzip_cost.sh [--rounds N] [--families N] [--markers N]
#                          [--threads N] [--extra "ARGS"] [--work DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 families=160 markers=1000 threads=4 extra="" work=""
. "$here/bench/build_tools.sh"
bench_options "rounds families markers threads extra work" "$@"
bench_build pedtally-gzip pedtally pedsim

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $threads threads"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$build/tools/pedsim" --seed 5 --families "$families" --chromosomes 10 --markers "$markers" \
  --spacing-cm 0.5 --missing 0.01 --errors "$work/sim" >/dev/null
people=$(awk 'NR > 2 && NF == 2 { n += $2 } END { print n }' "$work/sim/pedtally.gen")
echo "cohort: $people individuals, $((10 * markers)) SNPs, all pairs, every row written"

# best NAME ARGS...: the shortest wall of --rounds runs, its peak memory.
best() {
  local name=$1 t m c b="" bm="" bc=""
  shift
  for _ in $(seq "$rounds"); do
    /usr/bin/time -v -o "$work/time.log" "$build/pedtally" -C "$work/sim" --all-pairs -t "$threads" "$@" \
      >/dev/null 2>"$work/stderr.log"
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0
          for (i = 1; i <= n; ++i) s = s * 60 + p[i]; print s }' "$work/time.log")
    m=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time.log")
    c=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { print s }' "$work/time.log")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t bm=$m bc=$c; fi
  done
  eval "wall_$name=$b rss_$name=$bm cpu_$name=$bc"
}

report() {  # report NAME PLAIN_FILE FILE: wall, ratio to the classic plain run, sizes
  local name=$1 file=$3 w r c
  w=$(eval echo "\$wall_$name") r=$(eval echo "\$rss_$name") c=$(eval echo "\$cpu_$name")
  printf "%-12s %7.2f s wall  x%.3f  %7.2f s CPU  %5s MB peak  %10d bytes" "$name" "$w" \
    "$(echo "$w / $wall_plain" | bc -l)" "$c" "$r" "$(stat -c %s "$file")"
  if [ "$2" != "$file" ]; then
    printf "  (1/%.2f of %d)" "$(echo "$(stat -c %s "$2") / $(stat -c %s "$file")" | bc -l)" "$(stat -c %s "$2")"
    zcat "$file" | cmp -s - "$2" || { echo; echo "FAIL: $file does not unpack to $2"; exit 1; }
  fi
  echo
}

best plain -o "$work/r.csv"
best gzip -o "$work/r.csv.gz"
report plain "$work/r.csv" "$work/r.csv"
report gzip "$work/r.csv" "$work/r.csv.gz"
if [ -n "$extra" ]; then
  # shellcheck disable=SC2086
  best extra $extra -o "$work/e.out"
  # shellcheck disable=SC2086
  best extra_gzip $extra -o "$work/e.out.gz"
  echo "with $extra:"
  report extra "$work/e.out" "$work/e.out"
  report extra_gzip "$work/e.out" "$work/e.out.gz"
fi
