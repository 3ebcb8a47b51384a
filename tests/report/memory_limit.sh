#!/usr/bin/env bash
# pedtally-report under an address-space limit: a result file of a million
# rows, half of them flagged, fits in 60 MB (the page and its table are
# bounded, the CSV streams); a point limit that asks for more memory than
# there is ends in a message naming the file and line, exit status 1, and
# leaves an earlier page alone.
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
echo "ok: page of $size bytes within $limit_kb kB; out of memory reported"
