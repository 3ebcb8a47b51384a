#!/usr/bin/env bash
# Stops the programs at random moments and makes their n-th rename or fsync
# fail, and checks after each run that what they leave is never read mixed:
#
#   pedtally --bfile     the result, key, report and set record in out/:
#                        pedtally-report reads them only when the result and
#                        the key are of one run
#   pedtally-prep --force the run directory: pedtally reads it only when the
#                        map and the genotypes are of one run
#   pedtally-report      the page and the CSV: each complete (the earlier or
#                        the new one); a failed write leaves both earlier
#                        ones; a page and CSV of two runs are counted
#
# Each program runs RUNS times alternating two inputs, killed with SIGKILL,
# SIGINT or SIGTERM at a random time up to a little past the length of a
# whole run; then, where strace can inject faults, each rename and fsync of
# one run is made to fail in turn (ENOSPC), and SIGKILL is sent at each
# rename; and pairs of overlapping runs. Prints the counts; exits 1 when a
# mixed set was read without an error, or a file was left half-written.
#
#   tests/set_kill_loop.sh BINDIR PEDSIM RUNS [SEED [FAMILIES]]
#
# BINDIR holds pedtally, pedtally-prep and pedtally-report; the two inputs
# have about FAMILIES families (default 150) of 450 or so markers.
set -uo pipefail

bin=$(cd "$1" && pwd) pedsim=$(realpath "$2") runs=$3 seed=${4:-1} families=${5:-150}
RANDOM=$seed
work=$(mktemp -d "${TMPDIR:-/tmp}/set-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

bad=0
fail() { echo "set_kill_loop: $*" >&2; bad=$((bad + 1)); }
same() { cmp -s "$1" "$2"; }

"$pedsim" --seed 11 --families "$families" --markers 150 --errors --error-count 3 --plink-binary a sim-a >/dev/null || exit 1
"$pedsim" --seed 12 --families $((families * 4 / 5)) --markers 170 --errors --error-count 3 --plink-binary b sim-b >/dev/null || exit 1

# The sets each input gives, to tell after a run which files are whose.
for x in a b; do
  mkdir -p "ref/$x"
  "$bin/pedtally" --bfile "$x" -o "ref/$x/r.csv" >/dev/null || exit 1
  "$bin/pedtally-prep" --bfile "$x" --out "ref/p$x" >/dev/null || exit 1
  "$bin/pedtally-report" "ref/$x/r.csv" -o "ref/$x/page.html" --csv "ref/$x/flagged.csv" >/dev/null || exit 1
done

# Seconds, as a decimal, that one run of "$@" takes.
duration() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000))
}
signals=(KILL INT TERM)

# Runs "$@" in the background and sends a random signal at a random time
# up to 1.2 times `limit` microseconds.
killRandomly() {
  local limit=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$! at=$((RANDOM * 32768 + RANDOM))
  at=$((at % (limit * 12 / 10 + 1)))
  sleep "$(printf '%d.%06d' $((at / 1000000)) $((at % 1000000)))"
  kill -s "${signals[RANDOM % 3]}" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

injectable=0
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null; then injectable=1; fi
# Runs "$@" under strace with `fault` injected (rename:error=ENOSPC:when=2 ...).
inject() {
  local fault=$1
  shift
  (strace -f -o /dev/null -e "inject=$fault" "$@" >/dev/null 2>&1; true) 2>/dev/null
}

# --- pedtally --bfile: out/ read by pedtally-report ---------------------
checkBfile() {
  local whose=""
  for x in a b; do
    if same out/r.csv "ref/$x/r.csv" && same out/pedtally_ids.csv "ref/$x/pedtally_ids.csv"; then whose=$x; fi
  done
  for f in out/r.csv out/pedtally_ids.csv; do
    same "$f" ref/a/"${f#out/}" || same "$f" ref/b/"${f#out/}" || fail "bfile: $f is neither run's ($1)"
  done
  if "$bin/pedtally-report" out/r.csv -o page.html >/dev/null 2>report.err; then
    if [ -n "$whose" ]; then bfileRead=$((bfileRead + 1)); else fail "bfile: a mixed set was read ($1)"; fi
  else
    if [ -n "$whose" ]; then bfileRefusedWhole=$((bfileRefusedWhole + 1)); else bfileRefused=$((bfileRefused + 1)); fi
    grep -q "pedtally_set.txt names\|is the key of" report.err || fail "bfile: refused otherwise: $(cat report.err)"
  fi
}
bfileRead=0 bfileRefused=0 bfileRefusedWhole=0
mkdir -p out
"$bin/pedtally" --bfile a -o out/r.csv >/dev/null
limit=$(duration "$bin/pedtally" --bfile a -o out/r.csv)
for ((k = 0; k < runs; ++k)); do
  x=$([ $((k % 2)) = 0 ] && echo b || echo a)
  killRandomly "$limit" "$bin/pedtally" --bfile "$x" -o out/r.csv
  checkBfile "killed run $k"
done
echo "pedtally --bfile, $runs runs killed at random: $bfileRead read as one set," \
  "$bfileRefused refused as mixed, $bfileRefusedWhole refused though whole, $bad failures"
bfileRead=0 bfileRefused=0 bfileRefusedWhole=0
injected=0
if [ $injectable = 1 ]; then
  for fault in rename:error=ENOSPC rename:signal=SIGKILL fsync:error=ENOSPC; do
    for n in 1 2 3 4; do
      for x in b a; do
        inject "$fault:when=$n" "$bin/pedtally" --bfile "$x" -o out/r.csv
        checkBfile "$fault:when=$n"
        injected=$((injected + 1))
      done
    done
  done
fi
pairs=$(((runs + 4) / 5))
for ((k = 0; k < pairs; ++k)); do
  "$bin/pedtally" --bfile a -o out/r.csv >/dev/null 2>&1 &
  "$bin/pedtally" --bfile b -o out/r.csv >/dev/null 2>&1
  wait
  checkBfile "overlapping runs $k"
done
echo "pedtally --bfile, $injected injected faults and $pairs pairs of overlapping runs:" \
  "$bfileRead read as one set, $bfileRefused refused as mixed, $bfileRefusedWhole refused though whole"

# --- pedtally-prep --force: run/ read by pedtally -C --------------------
prepRead=0 prepRefused=0
checkPrep() {
  local whose=""
  for x in a b; do
    if same run/pedtally.gen "ref/p$x/pedtally.gen" && same run/pedtally.map "ref/p$x/pedtally.map"; then whose=$x; fi
  done
  if "$bin/pedtally" -C run -o check.csv >check.out 2>&1; then
    if [ -n "$whose" ]; then prepRead=$((prepRead + 1)); else fail "prep: a mixed run directory was read ($1)"; fi
  else
    [ -z "$whose" ] || grep -q "pedtally_set.txt names" check.out || fail "prep: whole directory refused ($1)"
    prepRefused=$((prepRefused + 1))
  fi
}
"$bin/pedtally-prep" --bfile a --out run >/dev/null
limit=$(duration "$bin/pedtally-prep" --bfile a --out run --force)
for ((k = 0; k < runs; ++k)); do
  x=$([ $((k % 2)) = 0 ] && echo b || echo a)
  killRandomly "$limit" "$bin/pedtally-prep" --bfile "$x" --out run --force
  checkPrep "killed run $k"
done
echo "pedtally-prep --force, $runs runs killed at random: $prepRead read as one set, $prepRefused refused as mixed"
prepRead=0 prepRefused=0 injected=0
if [ $injectable = 1 ]; then
  for fault in rename:error=ENOSPC rename:signal=SIGKILL fsync:error=ENOSPC; do
    for n in 1 2 3 4 5 6; do
      for x in b a; do
        inject "$fault:when=$n" "$bin/pedtally-prep" --bfile "$x" --out run --force
        checkPrep "$fault:when=$n"
        injected=$((injected + 1))
      done
    done
  done
fi
echo "pedtally-prep --force, $injected injected faults: $prepRead read as one set, $prepRefused refused as mixed"

# --- pedtally-report: page.html and flagged.csv -------------------------
pagePairs=0 pageMixed=0
checkReport() {
  local page="" csv=""
  for x in a b; do
    same page.html "ref/$x/page.html" && page=$x
    same flagged.csv "ref/$x/flagged.csv" && csv=$x
  done
  [ -n "$page" ] || fail "report: page.html is neither run's ($1)"
  [ -n "$csv" ] || fail "report: flagged.csv is neither run's ($1)"
  if [ "$page" = "$csv" ]; then pagePairs=$((pagePairs + 1)); else pageMixed=$((pageMixed + 1)); fi
}
"$bin/pedtally-report" ref/a/r.csv -o page.html --csv flagged.csv >/dev/null 2>&1
limit=$(duration "$bin/pedtally-report" ref/a/r.csv -o page.html --csv flagged.csv)
for ((k = 0; k < runs; ++k)); do
  x=$([ $((k % 2)) = 0 ] && echo b || echo a)
  killRandomly "$limit" "$bin/pedtally-report" "ref/$x/r.csv" -o page.html --csv flagged.csv
  checkReport "killed run $k"
done
echo "pedtally-report, $runs runs killed at random: $pagePairs page and CSV of one run, $pageMixed of two"
pagePairs=0 pageMixed=0 injected=0 kept=0
if [ $injectable = 1 ]; then
  for n in 1 2; do
    for x in b a; do
      y=$([ $x = a ] && echo b || echo a)
      "$bin/pedtally-report" "ref/$y/r.csv" -o page.html --csv flagged.csv >/dev/null 2>&1
      inject "fsync:error=ENOSPC:when=$n" "$bin/pedtally-report" "ref/$x/r.csv" -o page.html --csv flagged.csv
      same page.html "ref/$y/page.html" && same flagged.csv "ref/$y/flagged.csv" && kept=$((kept + 1)) ||
        fail "report: a failed fsync $n changed the outputs"
      injected=$((injected + 1))
    done
  done
fi
echo "pedtally-report, $injected failed fsyncs: $kept left both earlier files"

ls -a out run . | grep -q '\.tmp-' && echo "(temporaries left by killed runs: $(ls -a out run . | grep -c '\.tmp-'))"
[ $injectable = 1 ] || echo "(strace cannot trace here: no injected faults)"
[ $bad = 0 ] || { echo "set_kill_loop: $bad failures"; exit 1; }
exit 0
