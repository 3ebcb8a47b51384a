#!/usr/bin/env bash
# Checks of the pedigree simulator: determinism, file layout, Mendelian
# inheritance, the injected errors, allele frequencies and recombination.
# Usage: tests/tools/pedsim_test.sh [path/to/pedsim]   (builds it if not given)
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ $# -ge 1 ]; then
    sim=$1
else
    sim=$tmp/pedsim
    g++ -std=c++20 -O2 -Wall -Wextra -Werror -ffp-contract=off -o "$sim" "$root/tools/pedsim.cpp" || { echo "build failed"; exit 1; }
fi

passed=0 failed=0
ok()   { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() { local name=$1; shift; if "$@"; then ok; else fail "$name"; fi; }

run() {  # run OUTDIR options...; output of the checker in OUTDIR/report
    local dir=$1; shift
    "$sim" "$@" "$dir" > "$dir.stdout" 2> "$dir.stderr" || { fail "pedsim $* exited $?: $(cat "$dir.stderr")"; return 1; }
    awk -f "$here/pedsim_check.awk" "$dir/pedtally.map" "$dir/pedtally.gen" > "$dir/report"
}
field() { awk -v k="$2" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$1/report"; }

# --- determinism: same seed and options give the same bytes; another seed does not
noisy=(--families 6 --unrelated 2 --chromosomes 2 --markers 15 --alleles 2-9 --frequency-mode skewed
       --missing 0.05 --half-missing 0.02 --geno-error 0.02 --out-of-range 0.01 --untyped 0.1 --errors --half-sib-error)
run "$tmp/a" --seed 42 "${noisy[@]}" && run "$tmp/b" --seed 42 "${noisy[@]}" && run "$tmp/c" --seed 43 "${noisy[@]}"
for f in pedtally.map pedtally.gen errors.txt; do
    check "same seed, same $f" cmp -s "$tmp/a/$f" "$tmp/b/$f"
done
check "same seed, same summary" cmp -s <(sed "s|$tmp/a|DIR|g" "$tmp/a.stdout") <(sed "s|$tmp/b|DIR|g" "$tmp/b.stdout")
check "another seed changes the genotypes" bash -c "! cmp -s '$tmp/a/pedtally.gen' '$tmp/c/pedtally.gen'"
check "another seed changes the map" bash -c "! cmp -s '$tmp/a/pedtally.map' '$tmp/c/pedtally.map'"

# --- layout (token counts, ids, parents before children, frequencies sum to 1),
#     and Mendelian consistency whenever no data errors are requested
layouts=(
    "mixed     --families 8 --chromosomes 3 --markers 7 --alleles 3-12"
    "nuclear   --shape nuclear --families 5 --chromosomes 1 --markers 1 --alleles 2"
    "unrelated --families 0 --unrelated 4 --chromosomes 2 --markers 5"
    "dense     --families 6 --spacing-cm 0 --alleles 6-15 --frequency-mode skewed"
    "unlinked  --families 6 --spacing-cm 1e6 --alleles 1-3"
)
i=0
for row in "${layouts[@]}"; do
    read -r name opts <<< "$row"
    d=$tmp/layout$((i++))
    # shellcheck disable=SC2086
    run "$d" $opts || continue
    check "$name: format" grep -q '^FORMAT ok' "$d/report"
    check "$name: alleles in range" [ "$(field "$d" RANGE)" = 0 ]
    check "$name: no missing alleles" [ "$(field "$d" ZERO)" = 0 ]
    check "$name: Mendelian consistent" bash -c "! grep -q '^MENDEL' '$d/report'"
    check "$name: no errors.txt without --errors" [ ! -e "$d/errors.txt" ]
done
check "noisy run: format" grep -q '^FORMAT ok' "$tmp/a/report"
check "noisy run: out-of-range alleles written" [ "$(field "$tmp/a" RANGE)" -gt 0 ]
run "$tmp/oor" --families 4 --markers 30 --out-of-range 0.3 \
    && check "out-of-range also writes negative alleles" [ "$(field "$tmp/oor" NEGATIVE)" -gt 0 ]
run "$tmp/miss" --families 4 --missing 1 \
    && check "--missing 1 leaves every allele 0" [ "$(field "$tmp/miss" ZERO)" = $((2 * 60 * $(awk 'NR>1 && NF==2 {n+=$2} END{print n}' "$tmp/miss/pedtally.gen"))) ]

# --- deliberate errors show up where errors.txt says, and nowhere else
d=$tmp/err
if run "$d" --seed 5 --families 12 --chromosomes 3 --markers 20 --alleles 6-12 --errors --half-sib-error; then
    check "errors.txt lists five errors" [ "$(grep -vc '^#' "$d/errors.txt")" = 5 ]
    check "summary lists the errors too" grep -q 'non-paternity' "$d.stdout"
    np=$(awk '/non-paternity/ {print $1, $2}' "$d/errors.txt")
    hs=$(awk '/half sib/ {print $1, $2}' "$d/errors.txt")
    mz=$(awk '/MZ twin/ {print $1, $7, $2}' "$d/errors.txt")
    check "non-paternity child is inconsistent" grep -q "^MENDEL $np " "$d/report"
    check "half sib is inconsistent" grep -q "^MENDEL $hs " "$d/report"
    check "MZ pair has identical genotypes" grep -q "^IDENT $mz\$" "$d/report"
    # every inconsistent child is one of the listed errors (swapped children, or
    # children of the swapped individuals)
    while read -r _ fam id _; do
        if ! grep -q "^$fam $id " "$d/errors.txt" && ! awk -v f="$fam" '$1 == f' "$d/errors.txt" | grep -q 'sample swap'; then
            fail "unexpected inconsistency in $fam $id"
        fi
    done < <(grep '^MENDEL' "$d/report")
    swapped=$(grep -c 'sample swap' "$d/errors.txt")
    check "sample swap names two individuals" [ "$swapped" = 2 ]
    nswapbad=0
    while read -r fam id _; do grep -q "^MENDEL $fam $id " "$d/report" && nswapbad=$((nswapbad + 1)); done \
        < <(grep 'sample swap' "$d/errors.txt")
    check "swapped children are inconsistent" [ "$nswapbad" = 2 ]
fi

# --- statistics: founder alleles follow the map frequencies; the IBD state of
#     sib pairs changes at the Kosambi rate (|z| < 4.5 for every check)
within() { awk -v o="$1" -v e="$2" -v s="$3" 'BEGIN { exit !(s > 0 && (o - e) / s < 4.5 && (e - o) / s < 4.5) }'; }
d=$tmp/freq
if run "$d" --families 0 --unrelated 600 --chromosomes 2 --markers 40 --alleles 2-10 --frequency-mode skewed; then
    read -r stat df <<< "$(field "$d" CHISQ)"
    check "founder allele counts match skewed frequencies (chi2 $stat, df $df)" \
        within "$stat" "$df" "$(awk -v df="$df" 'BEGIN { print sqrt(2 * df) }')"
fi
for spacing in 10 0 1000; do
    d=$tmp/rec$spacing
    run "$d" --shape nuclear --families 200 --chromosomes 2 --markers 100 --alleles 40 --spacing-cm "$spacing" || continue
    read -r o e s <<< "$(field "$d" SHARE)"
    check "IBD changes at spacing $spacing cM: observed $o, expected $e (sd $s)" within "$o" "$e" "$s"
    read -r o e s <<< "$(field "$d" START)"
    check "IBD at chromosome starts at spacing $spacing cM: observed $o, expected $e (sd $s)" within "$o" "$e" "$s"
done

# --- bad command lines are rejected with a message and status 1
badargs=(
    "--bogus 1"
    "--families"
    "--families -1"
    "--families 2x"
    "--markers 0"
    "--alleles 5-3"
    "--alleles 0"
    "--alleles 251"
    "--missing 1.5"
    "--geno-error nan"
    "--spacing-cm -1"
    "--frequency-mode flat"
    "--shape tree"
    ""
)
for args in "${badargs[@]}"; do
    # shellcheck disable=SC2086
    "$sim" $args $( [ -n "$args" ] && echo "$tmp/bad" ) > /dev/null 2> "$tmp/bad.err"
    rc=$?
    check "rejects '$args' (status $rc, message: $(head -c 80 "$tmp/bad.err"))" [ "$rc" = 1 -a -s "$tmp/bad.err" ]
done
check "--help succeeds and lists options" bash -c "'$sim' --help | grep -q -- --geno-error"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
