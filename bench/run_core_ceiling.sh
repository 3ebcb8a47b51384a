#!/usr/bin/env bash
# How far the machine itself lets the fast engine scale: the same one-thread
# run alone on one core, then as N copies at once, one per core (each its own
# process, sharing nothing but the machine: its caches, its memory and its
# power), against the engine on N threads in one process. The copies' mean
# rate against the run alone is the most N threads could give; the threads'
# scaling against it is what the engine itself loses.
#
#   bench/run_core_ceiling.sh [--cores N] [--rounds R] [--work DIR]
#
# Data: pedsim's set of about 1,000 individuals x 10,000 SNPs (1 % missing),
# all pairs, the full result written. Default: every CPU, 3 rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc) rounds=3 work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
. "$here/bench/build_tools.sh"
bench_build pedtally-ceiling pedtally_variants pedsim
variants="$build/tools/pedtally_variants"
last=$((cores - 1))
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), using CPUs 0-$last"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

data="$work/data"
[ -f "$data/pedtally.gen" ] || "$build/tools/pedsim" --seed 8 --families 250 --shape nuclear \
  --chromosomes 10 --markers 1000 --alleles 2 --missing 0.01 "$data" >/dev/null
for c in $(seq 0 "$last"); do
  mkdir -p "$work/copy$c"
  ln -sf "$data/pedtally.map" "$data/pedtally.gen" "$work/copy$c/"
done

# Wall seconds of a command (to stdout), run in a directory.
wall() {
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -f %e -o time.log "$@" >/dev/null 2>&1 && cat time.log)
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

alone="" copies="" threads=""
for r in $(seq "$rounds"); do
  alone="$alone $(wall "$work/copy0" taskset -c 0 "$variants" engine 1 0.01 1)"
  for c in $(seq 0 "$last"); do
    (wall "$work/copy$c" taskset -c "$c" "$variants" engine 1 0.01 1 >"$work/copy$c/wall.txt") &
  done
  wait
  copies="$copies $(cat "$work"/copy*/wall.txt | awk '{ s += $1 } END { print s / NR }')"
  threads="$threads $(wall "$work/copy0" taskset -c "0-$last" "$variants" engine "$cores" 0.01 1)"
done
a=$(echo "$alone" | tr ' ' '\n' | grep . | median)
m=$(echo "$copies" | tr ' ' '\n' | grep . | median)
t=$(echo "$threads" | tr ' ' '\n' | grep . | median)
printf "one run alone:            %8.2f s\n" "$a"
printf "%d copies at once (mean): %8.2f s: the machine gives %.2f of a core's rate to each (%.2f x cores at most)\n" \
  "$cores" "$m" "$(echo "$a / $m" | bc -l)" "$(echo "$a / $m" | bc -l)"
printf "%d threads in one run:    %8.2f s: %.2fx one run (%.2f x cores; %.2f of the copies' ceiling)\n" \
  "$cores" "$t" "$(echo "$a / $t" | bc -l)" "$(echo "$a / $t / $cores" | bc -l)" \
  "$(echo "$m / $t / $cores" | bc -l)"
echo "work directory: $work"
