#!/bin/bash
# kill_loop.sh PEDSIM PEDTALLY PEDTALLY_REPORT [RUNS]
#
# RUNS runs of pedtally (all pairs) and of pedtally-report (page and CSV),
# each killed with SIGKILL at a random moment, then one run that finishes:
# the temporaries the killed runs left must be gone after it. Prints, for
# each program, how many were there before and after that run.
set -u
pedsim=$1 pedtally=$2 report=$3 runs=${4:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$pedsim" --seed 5 --families 300 --chromosomes 2 --markers 1000 "$work" > /dev/null || exit 1
cd "$work" || exit 1
"$pedtally" 0.01 1 > /dev/null || exit 1
cp pedtally_out.csv result.csv

temporaries() { ls -A | grep -c '\.tmp-'; }
failed=0
for program in pedtally report; do
  for _ in $(seq "$runs"); do
    if [ $program = pedtally ]; then
      "$pedtally" 0.01 1 > /dev/null 2>&1 &
    else
      "$report" --csv flagged.csv result.csv > /dev/null 2>&1 &
    fi
    pid=$!
    sleep "$((RANDOM % 2)).$((RANDOM % 10))"
    kill -9 $pid 2> /dev/null
    wait $pid 2> /dev/null
  done
  before=$(temporaries)
  if [ $program = pedtally ]; then
    "$pedtally" > /dev/null || failed=1
  else
    "$report" --csv flagged.csv result.csv > /dev/null || failed=1
  fi
  after=$(temporaries)
  echo "$program: $runs killed runs, temporaries left $before, after the next run $after"
  [ "$after" -eq 0 ] || failed=1
done
exit $failed
