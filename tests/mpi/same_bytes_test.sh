#!/bin/bash
# mpirun -np K pedtally-mpi ARGS against pedtally ARGS, K = 1 to 4: standard
# output and the result file cmp-equal, on generated sets: alleles of
# several counts, SNPs with missing genotypes, and two families (more
# processes than families); both modes, several error rates, both command
# lines, threads per process, a kept subset of the rows, the all-pairs
# screen on and off.
# Usage: same_bytes_test.sh PEDTALLY PEDTALLY_MPI PEDSIM MPIRUN
set -u
pedtally=$1 pedtally_mpi=$2 pedsim=$3 mpirun=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

mpi() {
  local k=$1
  shift
  "$mpirun" --allow-run-as-root --oversubscribe -np "$k" "$pedtally_mpi" "$@"
}

# check SET ARGS...: every K against the single process.
check() {
  local set=$1
  shift
  (cd "$work/$set" && "$pedtally" "$@" > ref.out && mv pedtally_out.csv ref.csv) || {
    echo "FAIL: pedtally $* on $set"; failed=1; return; }
  for k in 1 2 3 4; do
    (cd "$work/$set" && mpi "$k" "$@" > mpi.out 2> mpi.err)
    local rc=$?
    if [ $rc -ne 0 ] || ! cmp -s "$work/$set/ref.out" "$work/$set/mpi.out" ||
       ! cmp -s "$work/$set/ref.csv" "$work/$set/pedtally_out.csv"; then
      echo "FAIL: -np $k $* on $set (status $rc)"
      diff "$work/$set/ref.out" "$work/$set/mpi.out" | head -5
      cat "$work/$set/mpi.err"
      failed=1
    fi
    rm -f "$work/$set/pedtally_out.csv"
  done
}

"$pedsim" --seed 11 --families 30 --chromosomes 3 --markers 40 --alleles 2-8 "$work/alleles" > /dev/null
"$pedsim" --seed 12 --families 20 --chromosomes 2 --markers 150 --missing 0.05 --untyped 0.1 \
  --errors "$work/snps" > /dev/null
"$pedsim" --seed 13 --families 2 --chromosomes 2 --markers 30 --alleles 4 "$work/two" > /dev/null
# Enough SNPs (5,000 typed in both) for the all-pairs screen to leave pairs out.
"$pedsim" --seed 14 --families 12 --chromosomes 10 --markers 520 --spacing-cm 0.6 --missing 0.01 \
  --errors "$work/screened" > /dev/null

check alleles 0.02 1
check alleles 0.01 0
check alleles --err 0.05 --all-pairs -t 3 --keep related
check snps 0 1
check snps --err 0.2 -t 2
check two 0.01 1
check two --err 0.1 --keep flagged
check screened --all-pairs --keep flagged -t 2
check screened --all-pairs --keep related --screen off

[ $failed -eq 0 ] && echo "all the same bytes"
exit $failed
