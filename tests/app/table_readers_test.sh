#!/usr/bin/env bash
# The table formats as users load them: the bundled example (no two-allele
# marker, so no kinship) and simulated SNPs, all pairs, with source
# identifiers that hold blanks and commas, written as tsv and csv and read
# back by Python's csv module and by R's read.delim and read.csv (skipped,
# saying so, where Rscript is missing): the column names as documented, one
# record per row, the identifiers as given, every column of the type it is
# documented with.
#
#   table_readers_test.sh PEDTALLY PEDSIM EXAMPLES_DIR
set -euo pipefail
pedtally=$1 pedsim=$2 examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/example"
cp "$examples/pedtally.map" "$examples/pedtally.gen" "$work/example/"
"$pedsim" --seed 23 --families 8 --chromosomes 2 --markers 120 --missing 0.02 --errors "$work/snps" > /dev/null

columns="fam1 ind1 fam2 ind2 putative inferred flagged ibs0 ibs1 ibs2 n_typed lod_mz_twins lod_parent_offspring lod_full_sibs lod_half_sibs lod_unrelated kinship degree ibs0_rate"
r=$(command -v Rscript || true)
[ -n "$r" ] || echo "no Rscript: R's read.delim and read.csv not tried"

for set in example snps; do
  cd "$work/$set"
  # Every individual as family "F<fam>, x" and individual "I <id>".
  awk 'BEGIN { print "family,individual,source_family,source_individual" }
       NR > 2 && NF == 2 { fam = $1; left = $2; next }
       left > 0 { print fam "," $1 ",\"F" fam ", x\",I " $1; --left }' pedtally.gen > ids.csv
  for format in tsv csv; do
    "$pedtally" --all-pairs --ids ids.csv --format "$format" -o "r.$format" > /dev/null 2>&1
  done
  people=$(($(wc -l < ids.csv) - 1))
  rows=$(($(wc -l < r.tsv) - 1))
  [ "$rows" -eq $((people * (people - 1) / 2)) ] || { echo "FAIL: $set: $rows rows for $people individuals"; exit 1; }

  python3 - "$columns" "$set" "$rows" <<'PYTHON'
import csv, sys
columns, snps, rows = sys.argv[1].split(), sys.argv[2] == "snps", int(sys.argv[3])
for name, dialect in (("r.tsv", {"delimiter": "\t"}), ("r.csv", {})):
    with open(name, newline="") as f:
        reader = csv.DictReader(f, **dialect)
        assert reader.fieldnames == columns, (name, reader.fieldnames)
        records = list(reader)
    assert len(records) == rows, (name, len(records))
    first = records[0]
    assert (first["fam1"], first["ind1"], first["fam2"], first["ind2"]) == ("F101, x", "I 1", "F101, x", "I 2"), first
    for r in records:
        assert None not in r and all(v is not None for v in r.values()), (name, r)
        assert r["flagged"] in ("0", "1"), r
        assert r["putative"] in ("MZ twins", "parent/offspring", "full sibs", "half sibs", "unrelated", "other"), r
        for c in ("ibs0", "ibs1", "ibs2", "n_typed"):
            int(r[c])
        for c in columns[11:16] + ["ibs0_rate"]:
            float(r[c])
        if snps:
            assert -1 <= float(r["kinship"]) <= 0.5 and r["degree"] in ("0", "1", "2", "3", "4"), r
        else:
            assert (r["kinship"], r["degree"]) == ("NA", "NA"), r
    assert any(r["flagged"] == "1" for r in records), name
print("python csv: %s: %d rows of %d named columns, tsv and csv" % (sys.argv[2], rows, len(columns)))
PYTHON

  [ -n "$r" ] || continue
  Rscript - "$columns" "$set" "$rows" <<'R'
args <- commandArgs(trailingOnly = TRUE)
columns <- strsplit(args[1], " ")[[1]]
snps <- args[2] == "snps"
rows <- as.integer(args[3])
for (d in list(read.delim("r.tsv"), read.csv("r.csv"))) {
  stopifnot(identical(names(d), columns), nrow(d) == rows)
  stopifnot(d$fam1[1] == "F101, x", d$ind2[1] == "I 2")
  stopifnot(all(d$flagged %in% c(0L, 1L)), is.integer(d$n_typed), is.numeric(d$lod_half_sibs))
  stopifnot(is.numeric(d$ibs0_rate))
  if (snps) {
    stopifnot(is.numeric(d$kinship), !anyNA(d$kinship), is.integer(d$degree), all(d$degree %in% 0:4))
  } else {
    stopifnot(all(is.na(d$kinship)), all(is.na(d$degree)))
  }
}
cat(sprintf("R read.delim and read.csv: %s: %d rows of %d named columns\n", args[2], rows, length(columns)))
R
done
