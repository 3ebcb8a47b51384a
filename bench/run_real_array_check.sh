#!/usr/bin/env bash
# Real array genotypes with LD and two populations against plink2's KING
# table: the example data of Debian's r-bioc-snpstats (for.exercise: 1,000
# people, 28,501 SNPs of chromosome 10 with positions in base pairs, CEU and
# JPT+CHB), exported to PLINK binary files with snpStats::write.plink.
#
#   bench/run_real_array_check.sh BUILD WORK [THREADS]
#
# Runs pedtally --bfile --all-pairs --keep flagged at its defaults on the
# pooled cohort, and on each population alone (with --within FILE when the
# build has it, else on the population's own fileset made by plink1.9
# --keep), and prints: the markers kept, the calibration check's verdict,
# the flags, KING's pairs of 2nd degree or closer (kinship >= 0.0884), and
# the share of the flags with a KING kinship of at least 0.0442.
# Needs Rscript with snpStats (apt-get install r-bioc-snpstats), plink1.9,
# plink2 and python3.
set -euo pipefail
build=${1:?usage: run_real_array_check.sh BUILD WORK [THREADS]}
work=${2:?usage: run_real_array_check.sh BUILD WORK [THREADS]}
threads=${3:-4}
build=$(cd "$build" && pwd)
mkdir -p "$work" && cd "$work"
for tool in Rscript plink1.9 plink2 python3; do
  command -v "$tool" > /dev/null || { echo "run_real_array_check: $tool missing" >&2; exit 1; }
done

if [ ! -f fe.bed ]; then
  Rscript - > export.log 2>&1 <<'R'
suppressMessages(library(snpStats))
data(for.exercise)
n <- nrow(snps.10)
write.plink("fe", snps = snps.10, pedigree = rownames(snps.10), id = rownames(snps.10),
            father = rep(0, n), mother = rep(0, n), sex = rep(0, n),
            phenotype = subject.support$cc + 1, chromosome = rep(10, ncol(snps.10)),
            genetic.distance = rep(0, ncol(snps.10)), position = snp.support$position,
            allele.1 = snp.support$A1, allele.2 = snp.support$A2)
write.table(data.frame(rownames(snps.10), rownames(snps.10), gsub("[^A-Za-z]", "", subject.support$stratum)),
            "clusters.txt", quote = FALSE, row.names = FALSE, col.names = FALSE)
R
fi
[ -f king.kin0 ] || plink2 --bfile fe --make-king-table --king-table-filter 0.0442 --out king > /dev/null

# run NAME PREFIX ARGS...: one pedtally run into NAME/.
run() {
  local name=$1 prefix=$2; shift 2
  mkdir -p "$name"
  "$build/pedtally" --bfile "$prefix" --all-pairs --keep flagged -C "$name" -o "$name/out.csv" \
    -t "$threads" "$@" > "$name/stdout" 2> "$name/stderr"
}
run pooled fe
if "$build/pedtally" --help | grep -q -- '--within'; then
  run within fe --within clusters.txt
  parts=(within)
else
  parts=()
  for pop in CEU JPTCHB; do
    awk -v p="$pop" '$3 == p { print $1, $2 }' clusters.txt > "keep_$pop"
    plink1.9 --bfile fe --keep "keep_$pop" --allow-no-sex --make-bed --out "fe_$pop" > /dev/null 2>&1
    run "$pop" "fe_$pop"
    parts+=("$pop")
  done
fi

python3 - pooled "${parts[@]}" <<'PY'
import csv, sys
king = {}
with open("king.kin0") as f:
    next(f)
    for line in f:
        x = line.split()
        king[frozenset([x[1], x[3]])] = float(x[-1])
close = sum(1 for k in king.values() if k >= 0.0884)
def flags(names):
    total = near = 0
    for name in names:
        key = {}
        for r in csv.DictReader(open(f"{name}/pedtally_ids.csv")):
            key[(r["family"], r["individual"])] = r["source_individual"]
        for row in csv.reader(open(f"{name}/out.csv")):
            if len(row) < 16 or row[15] != "<<<<":
                continue
            total += 1
            pair = frozenset([key[(row[0], row[1])], key[(row[2], row[3])]])
            near += king.get(pair, 0) >= 0.0442
    return total, near
print(f"KING pairs of 2nd degree or closer (kinship >= 0.0884): {close}")
for label, names in (("pooled", ["pooled"]), ("per population", sys.argv[2:])):
    total, near = flags(names)
    verdicts = [l.strip() for n in names for l in open(f"{n}/stderr") if "agree with the model" in l or "warning:" in l]
    share = 100 * near / total if total else 0
    print(f"{label}: {total} flagged, {near} ({share:.1f} %) with KING kinship >= 0.0442; check: "
          + ("warns" if any("warning" in v for v in verdicts) else "agrees"))
PY
