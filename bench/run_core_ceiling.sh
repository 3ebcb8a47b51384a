#!/usr/bin/env bash
# How far the machine itself lets the fast engine scale: the same one-thread
# run alone on one core, then as N copies at once, one per core (each its own
# process, sharing nothing but the machine: its caches, its memory and its
# power), against the engine on N threads in one process. The copies' mean
# rate against the run alone is the most N threads could give; the threads'
# scaling against it is what the engine itself loses.
#
#   bench/run_core_ceiling.sh [--cores N] [--first C] [--rounds R] [--work DIR]
#                             [--families F] [--markers M] [--variants BIN[,BIN...]]
#                             [--discard]
#
# Data: pedsim's set of F nuclear families (default 250: about 1,000
# individuals) x 10 chromosomes of M SNPs (default 1,000) (1 % missing), all
# pairs, the full result written. BIN: pedtally_variants programs that take
# turns round by round (default: the one built from this tree), e.g. the
# binary of another commit, each against the same copies' ceiling of its
# own round. The runs take CPUs C to C + N - 1. --discard: the rows go to
# standard output (-o -) and /dev/null instead of the result file, so that
# a disk shared with others (or the copies' N files at once) does not set
# the pace. Default: every CPU from CPU 0, 3 rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cores=$(nproc) first=0 rounds=3 work="" families=250 markers=1000 variants="" run="0.01 1"
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift ;;
    --first) first=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    --families) families=$2; shift ;;
    --markers) markers=$2; shift ;;
    --variants) variants=$2; shift ;;
    --discard) run="--all-pairs -o -" ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
. "$here/bench/build_tools.sh"
bench_build pedtally-ceiling pedtally_variants pedsim
[ -n "$variants" ] || variants="$build/tools/pedtally_variants"
last=$((first + cores - 1))
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), using CPUs $first-$last"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown), load average $(cut -d' ' -f1-3 /proc/loadavg)"

data="$work/data"
[ -f "$data/pedtally.gen" ] || "$build/tools/pedsim" --seed 8 --families "$families" --shape nuclear \
  --chromosomes 10 --markers "$markers" --alleles 2 --missing 0.01 "$data" >/dev/null
for c in $(seq "$first" "$last"); do
  mkdir -p "$work/copy$c"
  ln -sf "$data/pedtally.map" "$data/pedtally.gen" "$work/copy$c/"
done

# Wall seconds of a command (to stdout), run in a directory.
wall() {
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -f %e -o time.log "$@" >/dev/null 2>&1 && cat time.log)
}

declare -A alone=() copies=() threads=()
# $run is split into its words on purpose.
# shellcheck disable=SC2086
for r in $(seq "$rounds"); do
  k=0
  for bin in ${variants//,/ }; do
    k=$((k + 1))
    alone[$k]="${alone[$k]:-} $(wall "$work/copy$first" taskset -c "$first" "$bin" engine 1 $run)"
    for c in $(seq "$first" "$last"); do
      (wall "$work/copy$c" taskset -c "$c" "$bin" engine 1 $run >"$work/copy$c/wall.txt") &
    done
    wait
    copies[$k]="${copies[$k]:-} $(cat "$work"/copy*/wall.txt | awk '{ s += $1 } END { print s / NR }')"
    threads[$k]="${threads[$k]:-} $(wall "$work/copy$first" taskset -c "$first-$last" "$bin" engine "$cores" $run)"
  done
done
k=0
for bin in ${variants//,/ }; do
  k=$((k + 1))
  echo "program $k: $bin"
  a=$(echo "${alone[$k]}" | tr ' ' '\n' | grep . | median)
  m=$(echo "${copies[$k]}" | tr ' ' '\n' | grep . | median)
  t=$(echo "${threads[$k]}" | tr ' ' '\n' | grep . | median)
  printf "one run alone:            %8.2f s\n" "$a"
  printf "%d copies at once (mean): %8.2f s: the machine gives %.2f of a core's rate to each (%.2f x cores at most)\n" \
    "$cores" "$m" "$(echo "$a / $m" | bc -l)" "$(echo "$a / $m" | bc -l)"
  printf "%d threads in one run:    %8.2f s: %.2fx one run (%.2f x cores; %.2f of the copies' ceiling)\n" \
    "$cores" "$t" "$(echo "$a / $t" | bc -l)" "$(echo "$a / $t / $cores" | bc -l)" \
    "$(echo "$m / $t / $cores" | bc -l)"
done
echo "work directory: $work"
