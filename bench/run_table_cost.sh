#!/usr/bin/env bash
# What the table formats cost a full all-pairs run: a simulated SNP cohort
# (pedsim, about 1,000 individuals x 20,000 markers by default) run as
# pedtally --all-pairs in --format classic, tsv and csv, and tsv into a .gz
# result where the build writes gzip, on one thread and on all of them.
# The formats take turns, round by round; each under /usr/bin/time -v, the
# best wall and the least processor time (user + system) of --rounds, the
# largest peak memory, and the ratios of each to classic from the same run
# of this script. On a machine others share, the processor time varies
# less than the wall.
#
#   bench/run_table_cost.sh [--rounds N] [--families N] [--markers N]
#                           [--threads LIST] [--work DIR]
#
# --markers is per chromosome, of 20; --threads a comma-separated list
# (default 1 and every CPU).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5 families=160 markers=1000 threads="1,$(nproc)" work=""
. "$here/bench/build_tools.sh"
bench_options "rounds families markers threads work" "$@"
bench_build pedtally-table pedtally pedsim

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$build/tools/pedsim" --seed 3 --families "$families" --chromosomes 20 --markers "$markers" \
  --spacing-cm 0.1 --missing 0.01 "$work/sim" >/dev/null
echo "cohort: $(awk 'NF > 2' "$work/sim/pedtally.gen" | wc -l) individuals, $((20 * markers)) SNPs, all pairs"

# The formats as NAME:FORMAT:RESULT; the gzip one where a .gz result comes
# out compressed.
runs=(classic:classic:r.csv tsv:tsv:r.tsv csv:csv:r.csv)
"$build/pedtally" -C "$here/examples" --format tsv -o "$work/probe.tsv.gz" >/dev/null 2>&1 || true
if [ "$(head -c 2 "$work/probe.tsv.gz" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 1f8b ]; then
  runs+=(tsv.gz:tsv:r.tsv.gz)
else
  echo "(this build writes no gzip: tsv.gz left out)"
fi

for t in ${threads//,/ }; do
  declare -A wall=() cpu=() peak=() bytes=()
  for _ in $(seq "$rounds"); do
    for run in "${runs[@]}"; do
      IFS=: read -r name format result <<<"$run"
      /usr/bin/time -v -o "$work/time.log" "$build/pedtally" -C "$work/sim" --all-pairs -t "$t" \
        --format "$format" -o "$work/$result" >/dev/null 2>"$work/stderr.log"
      read -r w u m < <(time_figures "$work/time.log")
      if [ -z "${wall[$name]:-}" ] || awk -v a="$w" -v b="${wall[$name]}" 'BEGIN { exit !(a < b) }'; then wall[$name]=$w; fi
      if [ -z "${cpu[$name]:-}" ] || awk -v a="$u" -v b="${cpu[$name]}" 'BEGIN { exit !(a < b) }'; then cpu[$name]=$u; fi
      if [ -z "${peak[$name]:-}" ] || [ "$m" -gt "${peak[$name]}" ]; then peak[$name]=$m; fi
      bytes[$name]=$(stat -c %s "$work/$result")
    done
  done
  echo "threads $t (best of $rounds):"
  for run in "${runs[@]}"; do
    name=${run%%:*}
    awk -v n="$name" -v w="${wall[$name]}" -v c="${wall[classic]}" -v u="${cpu[$name]}" -v d="${cpu[classic]}" \
        -v m="${peak[$name]}" -v b="${bytes[$name]}" \
      'BEGIN { printf "  %-8s wall %7.2f s (%.3f)  cpu %7.2f s (%.3f)  peak %5s MB  result %6.1f MB\n",
               n, w, w / c, u, u / d, m, b / 1e6 }'
  done
  unset wall cpu peak bytes
done
