#!/usr/bin/env bash
# pedtally-report under an address-space limit: a result file of a million
# rows, half of them flagged, fits in 60 MB (the page and its table are
# bounded, the CSV streams); a point limit that asks for more memory than
# there is ends in a message naming the file and line, exit status 1, and
# leaves an earlier page alone. Two million families of one pair each fit
# too (the page keeps the tallies of those it shows), and a result file or
# a key without line ends (/dev/zero) is refused at the longest line allowed.
#   memory_limit.sh PEDTALLY_REPORT MAKE_RESULT_FILE [asan|plain]
set -euo pipefail
report=$1
make=$2
if [ "${3:-plain}" = asan ]; then
  echo "skipped: the address sanitizer cannot run under an address-space limit"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$make" 1000000 500000 big.csv
limit_kb=60000
fail() { echo "FAIL: $*"; cat err.txt 2>/dev/null; exit 1; }

status=0
(ulimit -v $limit_kb; exec "$report" --csv flagged.csv big.csv) >out.txt 2>err.txt || status=$?
[ $status -eq 0 ] || fail "exit status $status within $limit_kb kB"
grep -q "1000000 pairs, 500000 flagged, 20000 drawn" out.txt || fail "counts: $(cat out.txt)"
[ "$(wc -l <flagged.csv)" -eq 500001 ] || fail "flagged.csv has $(wc -l <flagged.csv) lines"
size=$(stat -c %s pedtally_report.html)
[ "$size" -lt 20000000 ] || fail "page of $size bytes"

cp pedtally_report.html earlier.html
status=0
(ulimit -v $limit_kb; exec "$report" --max-points 100000000 --csv flagged2.csv big.csv) >out.txt 2>err.txt || status=$?
[ $status -eq 1 ] || fail "exit status $status when out of memory"
grep -Eq "^pedtally-report: big.csv: line [0-9]+: cannot allocate memory to read the file$" err.txt ||
  fail "message: $(cat err.txt)"
[ "$(wc -l <err.txt)" -eq 1 ] || fail "more than one line on stderr"
cmp -s pedtally_report.html earlier.html || fail "the earlier page changed"
[ ! -e flagged2.csv ] || fail "a CSV was left"
if ls -a | grep -q '\.tmp-'; then fail "a temporary file was left"; fi

# Family 7 of every 1000 flagged: the table shows 2000 of them, no other.
awk 'BEGIN {
  printf ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\nfam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,halfsibs,unrelated\n\n"
  for (f = 1; f <= 2000000; f++)
    printf "%d,1,%d,2,full sibs,%s,0,1,1,2,-9.00,-3.00,%s,-1.00,-4.00,%s\n\n", f, f,
      f % 1000 == 7 ? "half sibs" : "full sibs", f % 1000 == 7 ? "-3.00" : "0.00", f % 1000 == 7 ? "<<<<" : ""
}' >families.csv
status=0
(ulimit -v $limit_kb; exec "$report" --no-ids -o families.html families.csv) >out.txt 2>err.txt || status=$?
[ $status -eq 0 ] || fail "exit status $status on 2000000 families within $limit_kb kB"
grep -q "2000000 pairs, 2000 flagged" out.txt || fail "counts: $(cat out.txt)"
grep -q "The 2000 of the 2000000 families with the most flagged pairs." families.html ||
  fail "the family table's note"
[ "$(grep -c '<tr class="has-flags">' families.html)" -eq 2000 ] ||
  fail "the family table does not list the 2000 flagged families"

ln -s /dev/zero zero.csv
for args in "zero.csv" "--ids /dev/zero big.csv"; do
  status=0
  # shellcheck disable=SC2086
  (ulimit -v $limit_kb; exec "$report" -o zero.html $args) >out.txt 2>err.txt || status=$?
  [ $status -eq 1 ] || fail "exit status $status on /dev/zero ($args)"
  grep -Eq "^pedtally-report: (zero.csv|/dev/zero): line 1: .*longer than 1048576 bytes" err.txt ||
    fail "message on /dev/zero ($args): $(cat err.txt)"
done
echo "ok: page of $size bytes within $limit_kb kB; out of memory reported; 2000000 families; /dev/zero refused"
