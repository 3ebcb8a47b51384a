#!/bin/bash
# --part I/N: the N parts, concatenated in the order 1 to N, are the single
# run's result file, byte for byte, in both modes; N = 1, 3, 7, and 40 (more
# parts than jobs, so that some are empty). With pedtally-mpi, the parts of
# a job of two processes are those of pedtally.
# Usage: part_test.sh PEDTALLY PEDSIM [PEDTALLY_MPI MPIRUN]
set -u
pedtally=$1 pedsim=$2 pedtally_mpi=${3:-} mpirun=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
"$pedsim" --seed 31 --families 30 --chromosomes 3 --markers 40 --alleles 2-5 --untyped 0.05 \
  "$work" > /dev/null
cd "$work" || exit 1
for mode in "" --all-pairs; do
  "$pedtally" --err 0.03 $mode > /dev/null && mv pedtally_out.csv whole.csv
  for n in 1 3 7 40; do
    rm -f part.*
    for i in $(seq 1 "$n"); do
      "$pedtally" --err 0.03 $mode --part "$i/$n" -o "part.$(printf %03d "$i")" > /dev/null ||
        { echo "FAIL: --part $i/$n $mode: status $?"; failed=1; }
    done
    cat part.[0-9][0-9][0-9] > joined.csv  # not their summaries
    cmp -s whole.csv joined.csv || { echo "FAIL: --part ?/$n $mode: joined parts differ"; failed=1; }
  done
  if [ -n "$pedtally_mpi" ]; then
    for i in 1 2 3; do
      "$mpirun" --allow-run-as-root --oversubscribe -np 2 "$pedtally_mpi" --err 0.03 $mode \
        --part "$i/3" -o "mpi.$i" > /dev/null
      "$pedtally" --err 0.03 $mode --part "$i/3" -o "one.$i" > /dev/null
      cmp -s "mpi.$i" "one.$i" || { echo "FAIL: pedtally-mpi --part $i/3 $mode differs"; failed=1; }
    done
  fi
done
[ $failed -eq 0 ] && echo "parts join to the whole"
exit $failed
