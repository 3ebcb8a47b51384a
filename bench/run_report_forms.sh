#!/usr/bin/env bash
# pedtally-report's time on one result in each form it reads: classic, tsv
# and csv tables, each plain and gzip-compressed, of a generated result of
# ROWS pairs (tests/report/make_result_file), the tables converted from the
# classic rows (their kinship, degree and IBS0-rate columns placeholders).
# With --baseline BIN, another pedtally-report (such as one built from an
# earlier commit) reads the classic file in the same run. Prints the best of
# the rounds per form, and its ratio to the classic plain file read by this
# tree's program (or by the baseline, where given).
#
#   bench/run_report_forms.sh [--rows N] [--rounds N] [--work DIR] [--baseline BIN]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rows=2000000 rounds=3 work="" baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rows) rows=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --work) work=$2; shift ;;
    --baseline) baseline=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
. "$here/bench/build_tools.sh"
bench_build pedtally-report-forms pedtally-report make_result_file
report="$build/pedtally-report"
cd "$work"
"$build/tests/report/make_result_file" "$rows" $((rows / 10)) r.csv
# The classic rows as a table: the header of named columns, the flag as a
# column, the rows' fields in that order.
awk -F, -v OFS='\t' '
  NR == 1 { print "fam1", "ind1", "fam2", "ind2", "putative", "inferred", "flagged", "ibs0", "ibs1", "ibs2",
                  "n_typed", "lod_mz_twins", "lod_parent_offspring", "lod_full_sibs", "lod_half_sibs",
                  "lod_unrelated", "kinship", "degree", "ibs0_rate" }
  NR <= 3 || $0 == "" { next }
  { print $1, $2, $3, $4, $5, $6, ($16 == "<<<<" ? 1 : 0), $7, $8, $9, $10, $11, $12, $13, $14, $15, "NA", "NA", "0.000000" }
' r.csv > r.tsv
tr '\t' , < r.tsv > r.table.csv
for f in r.csv r.tsv r.table.csv; do gzip -c "$f" > "$f.gz"; done

best() {  # best wall seconds of the rounds: PROGRAM FILE
  local b="" t0 t1 s
  for _ in $(seq "$rounds"); do
    t0=$(date +%s.%N)
    "$1" "$2" -o page.html >/dev/null
    t1=$(date +%s.%N)
    s=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || [ "$(echo "$s < $b" | bc -l)" = 1 ]; then b=$s; fi
  done
  echo "$b"
}

echo "machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')); $rows rows, best of $rounds"
ls -l r.csv r.tsv r.table.csv ./*.gz | awk '{ printf "  %-16s %12d bytes\n", $9, $5 }'
if [ -n "$baseline" ]; then
  base=$(best "$baseline" r.csv)
  printf '%-28s %8.2f s  1.00\n' "baseline, classic" "$base"
else
  base=$(best "$report" r.csv)
fi
for f in r.csv r.csv.gz r.tsv r.tsv.gz r.table.csv r.table.csv.gz; do
  s=$(best "$report" "$f")
  printf '%-28s %8.2f s  %.2f\n' "$f" "$s" "$(echo "$s / $base" | bc -l)"
done
