#!/bin/bash
# mpirun -np K pedtally-mpi ARGS against pedtally ARGS, K = 1 to 4: standard
# output, the result file (and the key and report of --bfile) cmp-equal, on
# generated sets: alleles of several counts, SNPs with missing genotypes,
# two families (more processes than families) and a PLINK binary fileset;
# both modes, several error rates, both command lines, threads per process,
# a kept subset of the rows, the all-pairs screen on and off, the inputs
# broadcast by process 0 and loaded by every process, the table formats,
# the extended relationships.
# The modern form's summaries give the same counts (those of the whole job).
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

# Whether two summaries count the same pairs (or neither run wrote one: the
# classic form's).
same_counts() {
  [ ! -e "$1" ] && [ ! -e "$2" ] && return 0
  command -v python3 > /dev/null || return 0
  python3 - "$1" "$2" <<'PY'
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:])
keys = ("pairs", "by_class", "screen", "markers", "individuals", "typed")
sys.exit(0 if all(a[k] == b[k] for k in keys) else 1)
PY
}

# check SET ARGS...: every K against the single process.
check() {
  local set=$1
  shift
  rm -f "$work/$set/ref.summary.json"
  (cd "$work/$set" && "$pedtally" "$@" > ref.out && mv pedtally_out.csv ref.csv) || {
    echo "FAIL: pedtally $* on $set"; failed=1; return; }
  if [ -f "$work/$set/pedtally_out.csv.summary.json" ]; then
    mv "$work/$set/pedtally_out.csv.summary.json" "$work/$set/ref.summary.json"
  fi
  # --bfile's key and report.
  local f
  for f in pedtally_ids.csv prep_report.txt; do
    if [ -f "$work/$set/$f" ]; then mv "$work/$set/$f" "$work/$set/ref.$f"; fi
  done
  for k in 1 2 3 4; do
    (cd "$work/$set" && mpi "$k" "$@" > mpi.out 2> mpi.err)
    local rc=$? same=1
    for f in pedtally_ids.csv prep_report.txt; do
      if [ -f "$work/$set/ref.$f" ] && ! cmp -s "$work/$set/ref.$f" "$work/$set/$f"; then same=0; fi
      # Written by process 0 only, not beside another process's /dev/null.
      if [ -e "/dev/$f" ]; then echo "FAIL: -np $k $* on $set wrote /dev/$f"; failed=1; fi
    done
    if [ $rc -ne 0 ] || [ $same -eq 0 ] || ! cmp -s "$work/$set/ref.out" "$work/$set/mpi.out" ||
       ! cmp -s "$work/$set/ref.csv" "$work/$set/pedtally_out.csv" ||
       ! same_counts "$work/$set/ref.summary.json" "$work/$set/pedtally_out.csv.summary.json"; then
      echo "FAIL: -np $k $* on $set (status $rc)"
      diff "$work/$set/ref.out" "$work/$set/mpi.out" | head -5
      cat "$work/$set/mpi.err"
      failed=1
    fi
    rm -f "$work/$set/pedtally_out.csv" "$work/$set/pedtally_out.csv.summary.json"
  done
}

"$pedsim" --seed 11 --families 30 --chromosomes 3 --markers 40 --alleles 2-8 "$work/alleles" > /dev/null
"$pedsim" --seed 12 --families 20 --chromosomes 2 --markers 150 --missing 0.05 --untyped 0.1 \
  --errors "$work/snps" > /dev/null
"$pedsim" --seed 13 --families 2 --chromosomes 2 --markers 30 --alleles 4 "$work/two" > /dev/null
# Enough SNPs (5,000 typed in both) for the all-pairs screen to leave pairs out.
"$pedsim" --seed 14 --families 12 --chromosomes 10 --markers 520 --spacing-cm 0.6 --missing 0.01 \
  --errors "$work/screened" > /dev/null

# Grandparents, avuncular pairs and cousins, errors among them, for the
# extended relationships.
"$pedsim" --seed 15 --families 12 --unrelated 3 --shape relatives --chromosomes 4 --markers 150 \
  --spacing-cm 0.7 --missing 0.01 --geno-error 0.005 --untyped-father-error --unrelated-swap-error \
  --half-sib-error "$work/relatives" > /dev/null

# PLINK binary files: 8 families of 4 unrelated individuals, 80 SNPs on two
# chromosomes, few genotypes missing.
mkdir "$work/plink"
awk 'BEGIN { for (f = 1; f <= 8; ++f) for (i = 1; i <= 4; ++i) print "f" f, "i" i, 0, 0, 1 + i % 2, -9 }' \
  > "$work/plink/set.fam"
awk 'BEGIN { for (i = 1; i <= 80; ++i) print 1 + int((i - 1) / 40), "rs" i, 0, 1000 * i, "A", "G" }' \
  > "$work/plink/set.bim"
printf "$(awk 'BEGIN { srand(7); printf "\\x6c\\x1b\\x01"
  for (i = 0; i < 80 * 8; ++i) {
    b = 0
    for (k = 0; k < 4; ++k) { r = rand(); b += (r < 0.02 ? 1 : r < 0.4 ? 0 : r < 0.8 ? 2 : 3) * 4 ^ k }
    printf "\\x%02x", b
  } }')" > "$work/plink/set.bed"

# A key of source identifiers for --ids: every individual of alleles.
awk 'BEGIN { print "family,individual,source_family,source_individual" }
     NR > 2 && NF == 2 { fam = $1; left = $2; next }
     left > 0 { print fam "," $1 ",F" fam ",\"I " $1 ", x\""; --left }' \
  "$work/alleles/pedtally.gen" > "$work/alleles/ids.csv"

check alleles 0.02 1
check alleles --err 0.03 --all-pairs --ids ids.csv
check alleles 0.01 0
check alleles --err 0.05 --all-pairs -t 3 --keep related
check snps 0 1
check snps --err 0.2 -t 2
check two 0.01 1
check two --err 0.1 --keep flagged
check screened --all-pairs --keep flagged -t 2
check screened --all-pairs --keep related --screen off
check screened --all-pairs --keep related -t 3 --screen 0.04
check plink --bfile set --all-pairs -t 2
check plink --bfile set --err 0.05
# The table formats: the kinship of every row on every process, from the
# screen's planes and from planes of their own.
check alleles --all-pairs --format csv --ids ids.csv -t 2
check screened --all-pairs --keep related --format tsv
check snps --format tsv --part 2/3
PEDTALLY_MPI_LOAD=every check plink --bfile set --all-pairs --keep related
# The extended relationships, within families and over all pairs.
check relatives --relationships extended --format tsv --keep related -t 3
PEDTALLY_MPI_LOAD=every check relatives --relationships extended --format csv --all-pairs --keep flagged -t 2
# The rows named from the run's own key, which every process loading for
# itself writes in a directory of its own.
check plink --bfile set --ids pedtally_ids.csv
PEDTALLY_MPI_LOAD=every check plink --bfile set --all-pairs --ids ./pedtally_ids.csv
PEDTALLY_MPI_LOAD=every check snps --err 0.02 --all-pairs -t 2
# Blocks run in groups of one or two: each process makes its jobs group by
# group, process 0 receives across the groups' ends.
PEDTALLY_MPI_GROUP_JOBS=1 check alleles --err 0.05 --all-pairs -t 2
PEDTALLY_MPI_GROUP_JOBS=40 check screened --all-pairs --keep flagged --part 2/3
# --summary names the file: process 0 alone writes it, with the job's
# counts, also where every process loads the inputs.
(cd "$work/snps" && "$pedtally" --err 0.02 --all-pairs --summary one.json -o /dev/null > /dev/null &&
  PEDTALLY_MPI_LOAD=every mpi 3 --err 0.02 --all-pairs --summary job.json -o /dev/null > /dev/null) &&
  [ -f "$work/snps/job.json" ] && same_counts "$work/snps/one.json" "$work/snps/job.json" ||
  { echo "FAIL: --summary over processes"; failed=1; }

[ $failed -eq 0 ] && echo "all the same bytes"
exit $failed
