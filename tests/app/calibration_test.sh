#!/usr/bin/env bash
# The calibration check on whole runs: silent on simulated data in linkage
# equilibrium and on array SNPs after the default selection, a warning
# naming LD on markers copied at 0.001 cM (perfect LD) and on array SNPs all
# kept, one naming --within on two populations pooled; the same lines at any
# thread count; nothing of it in the classic form, nor on standard output or
# in the result file.
# Usage: tests/app/calibration_test.sh PEDTALLY PEDSIM
set -u
here=$(cd "$(dirname "$0")" && pwd)
pedtally=$(realpath "$1") sim=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

passed=0 failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi; }

simulate() {  # simulate DIR SEED: skewed frequencies, unrelated founders besides the families
    "$sim" --seed "$2" --families 30 --unrelated 10 --chromosomes 4 --markers 150 --spacing-cm 0.8 \
        --frequency-mode skewed --missing 0.03 --geno-error 0.005 "$1" > /dev/null || exit 1
}

# pool A B OUT: B's families after A's (their identifiers moved past A's),
# the frequencies the mean of the two (sets of the same size).
pool() {
    mkdir -p "$3"
    awk '
    FNR == 1 { f++ }
    { for (i = 1; i <= NF; i++) t[f, ++n[f]] = $i }
    END {
      p = 1; nc = t[1, p++]; print nc
      for (c = 0; c < nc; c++) {
        nm = t[1, p++]; print nm; line = ""
        for (m = 1; m < nm; m++) line = line " " t[1, p++]
        print substr(line, 2)
        for (m = 0; m < nm; m++) {
          na = t[1, p++]; s = na " "
          for (a = 0; a < na; a++) { s = s " " (t[1, p] + t[2, p]) / 2; p++ }
          print s
        }
      }
    }' "$1/pedtally.map" "$2/pedtally.map" > "$3/pedtally.map"
    awk '
    FNR == 1 { f++ }
    f == 1 && FNR == 1 { first = $1; next }
    f == 2 && FNR == 1 { print first + $1 " " $2; next }
    NF == 2 && f == 1 && $1 > top { top = $1 }
    NF == 2 && f == 2 { $1 = $1 + top }
    { line[f, ++n[f]] = $0 }
    END { for (g = 1; g <= 2; g++) for (i = 1; i <= n[g]; i++) print line[g, i] }' "$1/pedtally.gen" "$2/pedtally.gen" > "$3/pedtally.gen"
}

run() {  # run DIR ARGS...: standard error in DIR.err, standard output in DIR.out
    local dir=$1; shift
    "$pedtally" -C "$dir" "$@" > "$dir.out" 2> "$dir.err" || { echo "FAIL: pedtally -C $dir $* exited $?"; failed=$((failed + 1)); }
}
says() { grep -q -- "$2" "$1.err"; }
silent() { ! grep -q "warning" "$1.err" && grep -q "the LODs agree with the model" "$1.err"; }

# --- linkage equilibrium: silent, within families and over all pairs
for seed in 1 2; do
    simulate "$tmp/le$seed" "$seed"
    run "$tmp/le$seed" -t 2
    check "silent in linkage equilibrium (seed $seed)" silent "$tmp/le$seed"
    check "the expected false flags are given (seed $seed)" says "$tmp/le$seed" "expected false flags by chance among the"
done
run "$tmp/le1" -t 2 --all-pairs --keep flagged
check "silent over all pairs" silent "$tmp/le1"
check "the screen's count is given" says "$tmp/le1" "the screen left out"

# --- the same lines at any thread count; none of them on standard output
cp "$tmp/le1.err" "$tmp/le1.err2"
run "$tmp/le1" -t 1 --all-pairs --keep flagged
check "the same lines at 1 and 2 threads" cmp -s "$tmp/le1.err" "$tmp/le1.err2"
check "nothing of the check on standard output" bash -c "! grep -q calibration '$tmp/le1.out'"

# --- the classic form: no line on standard error, the modern form's bytes
run "$tmp/le1" 0.01 1
cp "$tmp/le1/pedtally_out.csv" "$tmp/modern.csv"
(cd "$tmp/le1" && "$pedtally" 0.01 1 > ../classic.out 2> ../classic.err)
check "the classic form prints no check" test ! -s "$tmp/classic.err"
check "the classic form writes the modern form's result" cmp -s "$tmp/le1/pedtally_out.csv" "$tmp/modern.csv"
# but for the modern form's closing line
check "the classic form prints the modern form's standard output" cmp -s "$tmp/classic.out" <(sed '$d' "$tmp/le1.out")
check "the modern form checks" says "$tmp/le1" "calibration:"

# --- strong LD: every marker four times at 0.001 cM
bash "$here/../../tools/copy_markers.sh" "$tmp/le1" "$tmp/ld" 4
run "$tmp/ld" -t 2
check "warns on strong LD" says "$tmp/ld" "warning: the LODs of the pairs recorded unrelated do not follow the model"
check "names LD and its options first" says "$tmp/ld" "likely cause: linkage disequilibrium.*--ld-prune 0.1 --thin-cm 0.1"
check "gross: unrelated pairs score as full sibs" says "$tmp/ld" "unrelated pairs score as full sibs"

# --- two populations pooled
simulate "$tmp/p1" 11
simulate "$tmp/p2" 12
pool "$tmp/p1" "$tmp/p2" "$tmp/pooled"
run "$tmp/pooled" -t 2
check "warns on pooled populations" says "$tmp/pooled" "warning: the LODs of the pairs recorded unrelated do not follow the model"
check "names --within first" says "$tmp/pooled" "likely cause: population structure.*--within FILE"

# --- array SNPs in LD (pedsim --array) through --bfile: the default marker
# selection makes the model hold and the check is silent; every marker kept
# (--markers all), it warns and names LD
"$sim" --array --seed 3 --families 30 --unrelated 15 --chromosomes 3 --markers 4000 --missing 0.01 \
    --plink-binary "$tmp/array/p" "$tmp/array" > /dev/null || exit 1
for mode in selected all; do
  mkdir -p "$tmp/array/$mode"
  extra=(); [ "$mode" = all ] && extra=(--markers all)
  "$pedtally" --bfile "$tmp/array/p" --all-pairs "${extra[@]}" -C "$tmp/array/$mode" -o "$tmp/array/$mode/r.csv" \
      -t 2 > "$tmp/array/$mode.out" 2> "$tmp/array/$mode.err" || { echo "FAIL: --bfile ($mode) exited $?"; failed=$((failed + 1)); }
done
check "array SNPs, selected by default: silent" silent "$tmp/array/selected"
check "array SNPs, every marker: warns" says "$tmp/array/all" "warning: the LODs of the pairs recorded unrelated do not follow the model"
check "array SNPs, every marker: names LD" says "$tmp/array/all" "likely cause: linkage disequilibrium"

# --- too few pairs to judge
"$sim" --seed 5 --families 1 --shape nuclear --chromosomes 2 --markers 40 "$tmp/few" > /dev/null
run "$tmp/few" -t 2
check "says when there are too few pairs" says "$tmp/few" "not checked: .* fewer than the 50 the check needs"

echo "calibration_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
