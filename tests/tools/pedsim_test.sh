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

# --- array mode: SNPs with LD from the founder panels, the LD-free twin, the
#     true relationships and the populations
arr() {  # arr DIR options...: array-mode PLINK files DIR/p.*, truth and clusters
    local dir=$1; shift
    "$sim" --array --plink-binary "$dir/p" --truth "$dir/truth.txt" --clusters "$dir/clusters.txt" "$@" "$dir" \
        > "$dir.stdout" 2> "$dir.stderr" || { fail "pedsim --array $* exited $?: $(cat "$dir.stderr")"; return 1; }
}
small=(--seed 9 --families 12 --unrelated 4 --chromosomes 2 --markers 300 --errors --half-sib-error)
arr "$tmp/arr1" "${small[@]}" && arr "$tmp/arr2" "${small[@]}" && arr "$tmp/arrfree" "${small[@]}" --ld-free
for f in p.bed p.bim p.fam truth.txt clusters.txt; do
    check "array mode: same seed, same $f" cmp -s "$tmp/arr1/$f" "$tmp/arr2/$f"
done
for f in p.bim p.fam truth.txt clusters.txt; do
    check "--ld-free keeps $f" cmp -s "$tmp/arr1/$f" "$tmp/arrfree/$f"
done
check "--ld-free changes the genotypes" bash -c "! cmp -s '$tmp/arr1/p.bed' '$tmp/arrfree/p.bed'"
check "array .bim: cM at 1 cM per Mb, positions increasing" awk '
    { d = $3 * 1e6 - $4; if (d > 0.01 || d < -0.01 || ($1 == c && $4 <= last)) bad = 1; c = $1; last = $4 }
    END { exit bad || NR != 600 }' "$tmp/arr1/p.bim"

# The truth against errors.txt and the recorded pedigree: pairs of the .fam
# related through recorded parents get PO or FS unless an error cuts the
# link; the MZ pair is MZ; a non-paternity child is not related to the
# recorded father; a swapped sample is its partner's parents' child.
truthOf() { awk -v a="$1 $2" -v b="$3 $4" 'NR > 1 && (($1" "$2 == a && $3" "$4 == b) || ($1" "$2 == b && $3" "$4 == a)) { print $5 }' "$tmp/arr1/truth.txt"; }
e=$tmp/arr1/errors.txt
read -r f c t <<< "$(awk '/MZ twin/ { print $1, $2, $7 }' "$e")"
check "truth: the planted MZ pair is MZ" [ "$(truthOf "$f" "$c" "$f" "$t")" = MZ ]
read -r f c <<< "$(awk '/non-paternity/ { print $1, $2 }' "$e")"
dad=$(awk -v f="$f" -v c="$c" '$1 == f && $2 == c { print $3 }' "$tmp/arr1/p.fam")
mum=$(awk -v f="$f" -v c="$c" '$1 == f && $2 == c { print $4 }' "$tmp/arr1/p.fam")
check "truth: a non-paternity child is unrelated to the recorded father" [ -z "$(truthOf "$f" "$c" "$f" "$dad")" ]
check "truth: ... and the mother's child" [ "$(truthOf "$f" "$c" "$f" "$mum")" = PO ]
read -r f c pf pc <<< "$(awk '/sample swap/ { print $1, $2, $9, $10; exit }' "$e")"
pdad=$(awk -v f="$pf" -v c="$pc" '$1 == f && $2 == c { print $3 }' "$tmp/arr1/p.fam")
if [ "$pdad" != 0 ]; then
    check "truth: a swapped sample is the partner's father's child" [ "$(truthOf "$f" "$c" "$pf" "$pdad")" = PO ]
fi
read -r f c <<< "$(awk '/half sib recorded/ { print $1, $2; exit }' "$e")"
sibs=$(awk -v f="$f" -v c="$c" '$1 == f && $2 == c { p = $3" "$4 } $1 == f { id[NR] = $2; par[NR] = $3" "$4 }
    END { for (i in id) if (par[i] == p && id[i] != c) print id[i] }' "$tmp/arr1/p.fam")
rels=$(for s in $sibs; do truthOf "$f" "$c" "$f" "$s"; done | sort -u | tr '\n' ' ')
check "truth: a half sib recorded as full sib is the others' half sib (got: $rels)" [ -n "$sibs" -a "$rels" = "HS " ]

arr "$tmp/arrpop" --seed 4 --families 40 --chromosomes 2 --markers 2000 --populations 2 --admixed 0.25 &&
    check "two populations: Fst about 0.1 ($(grep -o 'Fst [0-9.]*' "$tmp/arrpop.stdout"))" \
        awk '/Fst/ { f = $4 } END { exit !(f > 0.06 && f < 0.14) }' "$tmp/arrpop.stdout" &&
    check "clusters: both populations and admixed families, one label a family" awk '
        { seen[$3] = 1; if (($1 in lab) && lab[$1] != $3) bad = 1; lab[$1] = $3 }
        END { exit bad || !seen["POP1"] || !seen["POP2"] || !seen["ADMIX"] }' "$tmp/arrpop/clusters.txt"

# LD decays as on an array, and is gone in the twin; gene dropping stays
# Mendelian (both by plink1.9, where it is installed).
if command -v plink1.9 > /dev/null; then
    big=(--seed 3 --families 60 --unrelated 100 --chromosomes 2 --markers 3000)
    arr "$tmp/ld" "${big[@]}" && arr "$tmp/ldfree" "${big[@]}" --ld-free
    "$root/bench/ld_decay.sh" "$tmp/ld/p" --keep-founders > "$tmp/ld.decay"
    "$root/bench/ld_decay.sh" "$tmp/ldfree/p" --keep-founders > "$tmp/ldfree.decay"
    check "LD: mean r2 0.3-0.55 at 0-5 kb, 0.05-0.15 at 50-100 kb ($(awk 'NR > 1 { printf "%s ", $3 }' "$tmp/ld.decay"))" \
        awk '$1 == "0-5" { a = $3 } $1 == "50-100" { b = $3 } END { exit !(a > 0.3 && a < 0.55 && b > 0.05 && b < 0.15) }' "$tmp/ld.decay"
    check "--ld-free: mean r2 under 0.02 at any distance" awk 'NR > 1 && $3 >= 0.02 { bad = 1 } END { exit bad }' "$tmp/ldfree.decay"
    plink1.9 --bfile "$tmp/ld/p" --mendel --allow-no-sex --out "$tmp/ld/mendel" > /dev/null 2>&1
    check "array mode: no Mendelian errors without data or pedigree errors" \
        [ "$(awk 'NR > 1' "$tmp/ld/mendel.mendel" | wc -l)" = 0 -a -s "$tmp/ld/mendel.fmendel" ]
else
    echo "SKIP: plink1.9 not installed (LD decay and Mendelian checks of the array mode)"
fi

# --- --shape relatives and --pairs: every relative class recorded, and the
#     true classes behind the errors of a grandchild whose parents are untyped
rel=$tmp/rel
if "$sim" --seed 1 --families 60 --unrelated 12 --shape relatives --chromosomes 2 --markers 20 \
        --untyped-father-error --unrelated-swap-error --half-sib-error --error-count 2 \
        --pairs "$rel.pairs" "$rel" > "$rel.stdout" 2> "$rel.stderr"; then
    recorded=$(awk 'NR > 1 { print $4 }' "$rel.pairs" | sort -u | tr '\n' ' ')
    check "relatives: every class recorded (got: $recorded)" \
        [ "$recorded" = "AV FC FS GP HAV HFC HS PO UN " ]
    check "pairs: wrong only in the families of errors, and in some of them" \
        awk 'FNR == NR { if (!/^#/) erred[$1] = 1; next }
             FNR > 1 && $4 != $5 { if (!($1 in erred)) bad = 1; wrong[$1] = 1 }
             END { exit bad || !length(wrong) }' "$rel/errors.txt" "$rel.pairs"
    # pairOf FAM A B: the RECORDED TRUE columns of the pair.
    pairOf() { awk -v f="$1" -v a="$2" -v b="$3" '$1 == f && (($2 == a && $3 == b) || ($2 == b && $3 == a)) {
        print $4, $5 }' "$rel.pairs"; }
    typedLine() { awk -v f="$1" -v i="$2" 'NF == 2 { fam = $1; next }
        fam == f && $1 == i { t = 0; for (k = 5; k <= NF; ++k) t += $k != 0; print t; exit }' "$rel/pedtally.gen"; }
    read -r f c dad <<< "$(awk '/non-paternity.*untyped/ { print $1, $2, $6; exit }' "$rel/errors.txt")"
    gf=$(awk -v f="$f" -v d="$dad" 'NF == 2 { fam = $1; next } fam == f && $1 == d { print $2 }' "$rel/pedtally.gen")
    check "untyped father: written without genotypes" [ "$(typedLine "$f" "$dad")" = 0 ]
    check "untyped father: the child and its recorded grandfather are unrelated" [ "$(pairOf "$f" "$c" "$gf")" = "GP UN" ]
    read -r f c <<< "$(awk '/sample swap.*untyped/ { print $1, $2; exit }' "$rel/errors.txt")"
    read -r dad mum <<< "$(awk -v f="$f" -v c="$c" 'NF == 2 { fam = $1; next } fam == f && $1 == c { print $2, $3 }' \
        "$rel/pedtally.gen")"
    check "swap with an unrelated individual: both parents untyped" \
        [ "$(typedLine "$f" "$dad") $(typedLine "$f" "$mum")" = "0 0" ]
    check "swap with an unrelated individual: unrelated to the recorded parents" \
        [ "$(pairOf "$f" "$c" "$dad") $(pairOf "$f" "$c" "$mum")" = "PO UN PO UN" ]
    # An MZ copy's children were dropped from its co-twin's genotypes.
    mz=$(awk '/MZ twin/ { print $1, $2, $7 }' "$rel/errors.txt" | while read -r f copy twin; do
        awk -v f="$f" -v c="$copy" 'NF == 2 { fam = $1; next } fam == f && ($2 == c || $3 == c) { print $1 }' \
            "$rel/pedtally.gen" | while read -r child; do pairOf "$f" "$twin" "$child"; done; done | sort | uniq -c)
    check "MZ copy: its children are the co-twin's in truth (got: $mz)" [ "$(echo $mz)" = "3 AV PO" ]
    check "swap with an unrelated individual: the partner is in a family of founders" \
        awk -v f="$f" -v c="$c" '$0 ~ "carries the genotypes of " f " " c "$" { p = $1 }
            END { exit !(p != "") }' "$rel/errors.txt"
else
    fail "pedsim --shape relatives exited: $(cat "$rel.stderr")"
fi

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
    "--ld-free"
    "--populations 2"
    "--array"
    "--array --plink-binary p --alleles 2-3"
    "--array --plink-binary p --admixed 0.5"
    "--array --plink-binary p --panel 65"
    "--array --plink-binary p --chrom-cm 1 --markers 20000"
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
