#!/usr/bin/env bash
# What --relationships extended costs against the five relationships: a
# simulated SNP cohort (pedsim's mixed nuclear, half-sib and three-generation
# families; 20 chromosomes of 100 cM, --markers per chromosome) run as
# pedtally --all-pairs --format tsv on one thread, with --relationships five
# and extended taking turns round by round, each under /usr/bin/time -v:
# the best wall and the least processor time (user + system) of --rounds,
# the largest peak memory, and the ratios of extended to five from this
# run of the script. The rows the two share (identifiers, IBS counts) are
# checked to be the same pairs. Then, untimed, the share of the extended
# run's pairs that the fast chains handed to the exact path
# (tools/pedtally_variants), and with --exact 1 the extended table of the
# exact kernel and chains (exact-engine) compared byte for byte with the
# fast one's.
#
#   bench/run_extended_cost.sh [--rounds N] [--families N] [--markers N]
#                              [--threads N] [--exact 0|1] [--work DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 families=75 markers=1000 threads=1 exact=0 work=""
. "$here/bench/build_tools.sh"
bench_options "rounds families markers threads exact work" "$@"
bench_build pedtally-extended pedtally pedsim pedtally_variants

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$build/tools/pedsim" --seed 3 --families "$families" --chromosomes 20 --markers "$markers" \
  --spacing-cm 0.1 --missing 0.01 --geno-error 0.005 "$work/sim" >/dev/null
echo "cohort: $(awk 'NF > 2' "$work/sim/pedtally.gen" | wc -l) individuals, $((20 * markers)) SNPs, all pairs, $threads thread(s)"

declare -A wall=() cpu=() peak=()
for _ in $(seq "$rounds"); do
  for set in five extended; do
    /usr/bin/time -v -o "$work/time.log" "$build/pedtally" -C "$work/sim" --all-pairs -t "$threads" \
      --format tsv --relationships "$set" -o "$work/$set.tsv" >/dev/null 2>"$work/stderr.log"
    read -r w u m < <(time_figures "$work/time.log")
    if [ -z "${wall[$set]:-}" ] || awk -v a="$w" -v b="${wall[$set]}" 'BEGIN { exit !(a < b) }'; then wall[$set]=$w; fi
    if [ -z "${cpu[$set]:-}" ] || awk -v a="$u" -v b="${cpu[$set]}" 'BEGIN { exit !(a < b) }'; then cpu[$set]=$u; fi
    if [ -z "${peak[$set]:-}" ] || [ "$m" -gt "${peak[$set]}" ]; then peak[$set]=$m; fi
  done
done
# The same pairs with the same counts in both tables.
cmp -s <(cut -f1-4,8-11 "$work/five.tsv") <(cut -f1-4,8-11 "$work/extended.tsv") ||
  { echo "the two tables differ in their pairs or counts" >&2; exit 1; }
echo "pairs: $(($(wc -l <"$work/five.tsv") - 1)) rows each"
echo "best of $rounds:"
for set in five extended; do
  awk -v n="$set" -v w="${wall[$set]}" -v c="${wall[five]}" -v u="${cpu[$set]}" -v d="${cpu[five]}" \
      -v m="${peak[$set]}" \
    'BEGIN { printf "  %-8s wall %8.2f s (%.2f)  cpu %8.2f s (%.2f)  peak %5s MB\n", n, w, w / c, u, u / d, m }'
done

# The fallbacks of the extended run, and its rows against the exact path's.
for set in five extended; do
  "$build/tools/pedtally_variants" engine "$threads" -C "$work/sim" --all-pairs --format tsv \
    --relationships "$set" -o "$work/variants.tsv" 2>"$work/variants.log" >/dev/null
  awk -F'[:,] ' -v n="$set" '/exact fallbacks/ {
      printf "exact fallbacks, %s: %s of %s pairs (%.4f %%)\n", n, $4, $2, 100 * $4 / $2 }' "$work/variants.log"
done
if [ "$exact" = 1 ]; then
  "$build/tools/pedtally_variants" exact-engine "$threads" -C "$work/sim" --all-pairs --format tsv \
    --relationships extended -o "$work/exact.tsv" 2>/dev/null >/dev/null
  if cmp -s "$work/exact.tsv" "$work/extended.tsv"; then
    echo "the extended table is byte for byte the exact path's"
  else
    echo "the extended table differs from the exact path's" >&2
    exit 1
  fi
fi
