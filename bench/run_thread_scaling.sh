#!/usr/bin/env bash
# The fast engine's cost per pair-marker on several threads as the cohort
# grows: simulated SNP cohorts of about 1,000, 2,000, 4,000 and 8,000
# individuals, all pairs, the rows formatted and written to a pipe (-o -),
# on N threads pinned to N CPUs. Each run's wall less that of a run over the
# pairs within families on the same data (load, tables and a few pairs: what
# does not grow with the pairs), per pair-marker with a row, and the peak
# RSS of the all-pairs run (/usr/bin/time -v). The result goes through a
# pipe to cksum, not to a file: writing gigabytes to the disk would hold the
# writer back and the workers with it.
#
#   bench/run_thread_scaling.sh [--threads N] [--cpus LIST] [--rounds R]
#                               [--sets LIST] [--markers M] [--work DIR]
#                               [--programs BIN[,BIN...]]
#
# LIST of sets: comma-separated among 1000, 2000, 4000, 5000, 8000 (default
# 1000,2000,4000,8000). M: SNPs per chromosome of the ten (default 200, so
# 2,000 SNPs). BIN: pedtally programs to take turns with, round by round
# (default: the one built from this tree), e.g. the binary of another
# commit, so that their figures come from the same run; the first program's
# result is compared (by its cksum) with every other's. Default: 3 threads on CPUs
# 0-2, 2 rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
threads=3 cpus="" rounds=2 sets=1000,2000,4000,8000 markers=200 work="" programs=""
. "$here/bench/build_tools.sh"
bench_options "threads cpus rounds sets markers work programs" "$@"
[ -n "$cpus" ] || cpus="0-$((threads - 1))"
bench_build pedtally-threads pedtally pedsim
[ -n "$programs" ] || programs="$build/pedtally"
snps=$((10 * markers))
echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $threads threads on CPUs $cpus, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "commit: $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"

# Runs a program on the set in $dir; sets wall (s), cpu (user + system, s)
# and rss (MB), the result's cksum in $work/sum.$k.
timed() {
  local k=$1; shift
  taskset -c "$cpus" /usr/bin/time -v -o "$work/time.log" "$@" -C "$dir" -t "$threads" -o - \
    2>"$work/stderr.log" | cksum >"$work/sum.$k"
  read -r wall cpu rss < <(time_figures "$work/time.log")
}

declare -A firstCost
for set in ${sets//,/ }; do
  case "$set" in
    1000) families=200 ;;
    2000) families=400 ;;
    4000) families=800 ;;
    5000) families=1000 ;;
    8000) families=1600 ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
  dir="$work/n$set"
  mkdir -p "$dir"
  [ -f "$dir/pedtally.gen" ] || "$build/tools/pedsim" --seed 8 --families "$families" --shape nuclear \
    --chromosomes 10 --markers "$markers" --alleles 2 --missing 0.01 "$dir" >/dev/null
  declare -A nets=() cpusUsed=() peaks=()
  for i in $(seq "$rounds"); do
    k=0
    for bin in ${programs//,/ }; do
      k=$((k + 1))
      timed "$k" "$bin"
      base=$wall
      timed "$k" "$bin" --all-pairs
      nets[$k]="${nets[$k]:-} $(echo "$wall - $base" | bc -l)"
      cpusUsed[$k]="${cpusUsed[$k]:-} $cpu"
      peaks[$k]="${peaks[$k]:-} $rss"
      [ "$k" -eq 1 ] || cmp -s "$work/sum.1" "$work/sum.$k" || echo "n=$set: program $k's result differs from program 1's"
    done
  done
  pairs=$(grep -o '^[0-9]* pairs compared' "$work/stderr.log" | grep -o '^[0-9]*')
  k=0
  for bin in ${programs//,/ }; do
    k=$((k + 1))
    net=$(echo "${nets[$k]}" | tr ' ' '\n' | grep . | median)
    cost=$(echo "$net * 1000000000 / ($pairs * $snps)" | bc -l)
    [ -n "${firstCost[$k]:-}" ] || firstCost[$k]=$cost
    printf "n=%-5s program %d: %s pairs x %s SNPs, net %.2f s (median of %d; walls:%s), %.3f ns a pair-marker (%.3f ns x threads), %.2fx the first set's; cpu%s s; peak RSS%s MB\n" \
      "$set" "$k" "$pairs" "$snps" "$net" "$rounds" "${nets[$k]}" "$cost" "$(echo "$cost * $threads" | bc -l)" \
      "$(echo "$cost / ${firstCost[$k]}" | bc -l)" "${cpusUsed[$k]}" "${peaks[$k]}"
  done
  unset nets cpusUsed peaks
done
echo "programs: $programs"
echo "work directory: $work"
