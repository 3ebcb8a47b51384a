#!/usr/bin/env bash
# The 10-allele all-pairs run: pedsim's 1,244 typed individuals x 1,000
# markers of 10 alleles (773,146 pairs), the full result written, on T
# threads pinned to CPUs C..C+T-1 (default one thread on CPU 0). Several
# pedtally_variants programs (the binaries of two commits) take turns,
# round by round; per program the median wall, pair-markers a second, CPU
# time, system time and peak RSS (/usr/bin/time -v), and the rate against
# the first program's. Every result is compared (cmp) with the first
# program's, and that with the reference evaluation's (once).
#
#   bench/run_ten_allele.sh [--rounds R] [--cpu C] [--threads T] [--work DIR]
#                           [--variants BIN[,BIN...]]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5 cpu=0 threads=1 work="" variants=""
. "$here/bench/build_tools.sh"
bench_options "rounds cpu threads work variants" "$@"
bench_build pedtally-ten-allele pedtally_variants pedsim
[ -n "$variants" ] || variants="$build/tools/pedtally_variants"
cpus="$cpu-$((cpu + threads - 1))"
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $threads thread(s) on CPUs $cpus, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

dir="$work/ten_allele"
mkdir -p "$dir"
[ -f "$dir/pedtally.gen" ] || "$build/tools/pedsim" --seed 11 --families 250 --shape nuclear \
  --chromosomes 10 --markers 100 --alleles 10 --missing 0.01 "$dir" >/dev/null

declare -A walls=() cpusUsed=() systems=() peaks=()
for r in $(seq "$rounds"); do
  k=0
  for bin in ${variants//,/ }; do
    k=$((k + 1))
    (cd "$dir" && taskset -c "$cpus" /usr/bin/time -v -o "$work/time.log" "$bin" engine "$threads" 0.01 1 \
      >/dev/null 2>"$work/stderr.log")
    read -r wall cpu rss < <(time_figures "$work/time.log")
    walls[$k]="${walls[$k]:-} $wall"
    cpusUsed[$k]="${cpusUsed[$k]:-} $cpu"
    systems[$k]="${systems[$k]:-} $(awk -F': ' '/System time/ { print $2 }' "$work/time.log")"
    peaks[$k]="${peaks[$k]:-} $rss"
    if [ "$k" -eq 1 ]; then
      mv "$dir/pedtally_out.csv" "$work/first.csv"
    elif ! cmp -s "$dir/pedtally_out.csv" "$work/first.csv"; then
      echo "round $r: program $k's result differs from program 1's"
    fi
  done
done
(cd "$dir" && "${variants%%,*}" reference 0.01 1 >/dev/null 2>"$work/reference.log")
cmp -s "$dir/pedtally_out.csv" "$work/first.csv" && echo "program 1's result: the same bytes as the reference's" \
  || echo "program 1's result differs from the reference's"
pairs=$(grep -o 'pairs with a row: [0-9]*' "$work/stderr.log" | grep -o '[0-9]*$')
pairMarkers=$((pairs * 1000))
k=0 firstRate=""
for bin in ${variants//,/ }; do
  k=$((k + 1))
  w=$(echo "${walls[$k]}" | tr ' ' '\n' | grep . | median)
  rate=$(echo "$pairMarkers / $w" | bc -l)
  [ -n "$firstRate" ] || firstRate=$rate
  printf "program %d: median %.2f s (walls:%s), %.3g pair-markers a second, %.2fx the first's; cpu%s s; system%s s; peak RSS%s MB\n" \
    "$k" "$w" "${walls[$k]}" "$rate" "$(echo "$rate / $firstRate" | bc -l)" "${cpusUsed[$k]}" "${systems[$k]}" "${peaks[$k]}"
done
echo "programs: $variants"
echo "work directory: $work"
