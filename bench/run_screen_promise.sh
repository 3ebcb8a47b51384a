#!/usr/bin/env bash
# Whether the all-pairs screen's rows are the full walk's (docs/screen.md):
# on a pedsim cohort with relatives hidden across families (each family's
# later half moved to a family of its own), dense, in perfect LD (every SNP
# copied K times 0.001 cM apart), and the same after pedtally-prep's
# selection. For each: the rows across families of the full walk
# (--screen off), the smallest kinship estimate among them
# (tools/screen_margin), whether the screened walk wrote the same bytes, and
# the calibration check's verdict.
#
#   bench/run_screen_promise.sh BUILD_DIR WORK_DIR [SEED [K]]
set -euo pipefail
build=$(realpath "$1") work=$2 seed=${3:-1} copies=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(realpath "$work")
pedtally=$build/pedtally prep=$build/pedtally-prep sim=$build/tools/pedsim margin=$build/tools/screen_margin

"$sim" --seed "$seed" --families 40 --chromosomes 10 --markers 1500 --spacing-cm 0.5 \
    --frequency-mode skewed --missing 0.01 --geno-error 0.005 "$work/le" > /dev/null
# Each family's later half (from its fourth member on) as a family of its
# own, recorded as founders: their relatives in the first half are hidden.
awk 'NR == 1 { print; next }
     NF == 0 { next }
     NF == 2 { fam = $1; n = $2; k = 0; next }
     { k++; row[fam, k] = $0; count[fam] = n; if (!(fam in seen)) { seen[fam] = 1; order[++nf] = fam } }
     END {
       out = 0
       for (i = 1; i <= nf; i++) { f = order[i]; out += count[f] > 3 ? 2 : 1 }
       print out " 0" > "/dev/stderr"
       for (i = 1; i <= nf; i++) {
         f = order[i]; n = count[f]; keep = n > 3 ? 3 : n
         print ""; print f " " keep
         for (j = 1; j <= keep; j++) print row[f, j]
         if (n > 3) {
           print ""; print f + 1000 " " n - 3
           for (j = 4; j <= n; j++) { $0 = row[f, j]; $2 = 0; $3 = 0; print }
         }
       }
     }' "$work/le/pedtally.gen" > "$work/split.gen" 2> "$work/split.head"
cat "$work/split.head" "$work/split.gen" > "$work/le/pedtally.gen"

# Perfect LD: every marker `copies` times, 0.001 cM apart.
bash "$here/../tools/copy_markers.sh" "$work/le" "$work/ld" "$copies"

# The LD set through the converter's selection.
bash "$here/to_plink.sh" "$work/ld" "$work/ld_plink"
"$prep" --file "$work/ld_plink" --ld-prune 0.1 --thin-cm 0.1 --out "$work/selected" > /dev/null

for set in le ld selected; do
  d=$work/$set
  "$pedtally" -C "$d" --all-pairs --keep flagged --screen off -o "$d/full.csv" > /dev/null 2> "$d/full.err"
  "$pedtally" -C "$d" --all-pairs --keep flagged -o "$d/screened.csv" > /dev/null 2> "$d/screened.err"
  same=$(cmp -s "$d/full.csv" "$d/screened.csv" && echo same || echo DIFFER)
  markers=$(grep -m1 "at these" "$d/full.err" | sed 's/.*at these \([0-9]*\) markers.*/\1/')
  verdict=$(grep -q "warning" "$d/full.err" && echo warns || echo agrees)
  out=$(grep -o "left out [0-9]* of the [0-9]*" "$d/screened.err" || true)
  m=$("$margin" "$d" "$d/full.csv" 2>&1 >/dev/null | tail -1)
  echo "$set: markers $markers; check $verdict; screened rows vs full walk: $same; screen $out; $m"
done
