#!/usr/bin/env bash
# pedtally-report on a generated result file of ROWS rows, FLAGGED of them
# flagged: the page stays under 20 MB with the file's counts and every
# class of pair drawn, and headless Chromium builds and draws it in under
# 10 s (its DOM after the script, and a screenshot whose plot is not blank).
# Prints the figures: time and peak memory of the report, page size, browser
# time.
#   big_result.sh PEDTALLY_REPORT MAKE_RESULT_FILE ROWS FLAGGED
# Chromium comes from PEDTALLY_CHROMIUM, else chromium on PATH; without it
# the browser checks are skipped.
set -euo pipefail
report=$1
make=$2
rows=$3
flagged=$4
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "FAIL: $*"; exit 1; }

"$make" "$rows" "$flagged" pedtally_out.csv
classes=$(awk -F, 'NR > 3 && NF > 1 { c[$5 "," $6 "," ($16 == "<<<<")] = 1 } END { print length(c) }' pedtally_out.csv)

since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }
start=$EPOCHREALTIME
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f '%M' -o rss.txt "$report" --csv flagged.csv >out.txt
else
  echo "?" >rss.txt
  "$report" --csv flagged.csv >out.txt
fi
seconds=$(since "$start")
grep -q "^pedtally-report: $rows pairs, $flagged flagged, " out.txt || fail "counts: $(cat out.txt)"
size=$(stat -c %s pedtally_report.html)
echo "report: $rows rows, $flagged flagged: $seconds s, peak RSS $(cat rss.txt) kB, page $size bytes"
[ "$size" -lt 20000000 ] || fail "page of $size bytes"
[ "$(wc -l <flagged.csv)" -eq $((flagged + 1)) ] || fail "the CSV has not every flagged pair"
page=$(cat pedtally_report.html)
grep -q "<div class=\"value\">$rows</div><div class=\"caption\">pairs compared" <<<"$page" || fail "no pair count"
grep -q "<div class=\"value\">$flagged <small>" <<<"$page" || fail "no flagged count"
grep -q "<td class=\"total\">$rows</td></tr></tfoot>" <<<"$page" || fail "cross table total"
# Every class of the file has its row in the per-class table, drawn.
listed=$(grep -o '<tr><td>[^<]*</td><td>[^<]*</td><td>\(yes\|no\)</td><td class="n">[0-9]*</td><td class="n">[0-9]*</td></tr>' <<<"$page" |
  sed -E 's/.*"n">([0-9]+)<\/td><td class="n">([0-9]+).*/\1 \2/')
[ "$(wc -l <<<"$listed")" -eq "$classes" ] || fail "$classes classes in the file, $(wc -l <<<"$listed") listed"
awk -v rows="$rows" '{ pairs += $1; drawn += $2; if ($2 == 0) bad = 1 }
  END { exit !(pairs == rows && !bad && drawn <= 20000) }' <<<"$listed" || fail "classes drawn: $listed"

browser=${PEDTALLY_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ]; then
  echo "no chromium: browser checks skipped"
  exit 0
fi
sandbox=()
if [ "$(id -u)" -eq 0 ]; then sandbox=(--no-sandbox); fi
start=$EPOCHREALTIME
timeout 60 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
  --user-data-dir="$dir/profile" "${sandbox[@]}" --virtual-time-budget=10000 --dump-dom \
  "file://$dir/pedtally_report.html" >dom.html 2>chromium.log || fail "chromium: $(tail -3 chromium.log)"
browse=$(since "$start")
grep -q 'data-ready="yes"' dom.html || fail "the page's script did not finish"
drawn=$(sed -nE 's/.*data-drawn="([0-9]+)".*/\1/p' dom.html)
expected=$((rows < 20000 ? rows : 20000))
[ "$drawn" = "$expected" ] || fail "$drawn points drawn, not $expected"
echo "chromium: DOM after the script in $browse s, $drawn points drawn"
awk -v t="$browse" 'BEGIN { exit !(t < 10) }' || fail "chromium took $browse s"
if ! command -v python3 >/dev/null; then
  echo "no python3: the screenshot is not inspected"
  exit 0
fi
"$here/screenshot.sh" pedtally_report.html shot.png 1400 1400 >/dev/null
# The plot's area of the screenshot: points and axes, not one flat colour.
ink=$(python3 "$here/png_ink.py" shot.png 100 700 900 1250)
echo "screenshot: share of the plot area not background $ink"
awk -v i="$ink" 'BEGIN { exit !(i > 0.02) }' || fail "the plot looks blank ($ink)"
echo ok
