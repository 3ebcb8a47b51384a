#!/bin/bash
# pedtally-mpi's progress bar, drawn by process 0 under --progress (mpirun
# passes standard error through a pipe, so the bar cannot wait for a
# terminal), run under script(1) as a user at a terminal would: frames from
# the start of the walk that rise with process 0's pairs and the other
# processes' blocks as they come back, never fall back, and are erased at
# the end; standard output and the result the bytes of pedtally's.
# Usage: progress_test.sh PEDTALLY PEDTALLY_MPI PEDSIM MPIRUN
set -u
pedtally=$1 pedtally_mpi=$2 pedsim=$3 mpirun=$4
if [ ! -x /usr/bin/script ]; then echo "no script(1) to give the job a terminal: skipped"; exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$pedsim" --seed 3 --families 60 --chromosomes 4 --markers 500 "$work" > /dev/null || fail "pedsim"
cd "$work" || exit 1
"$pedtally" --all-pairs -t 1 > ref.out 2> /dev/null && mv pedtally_out.csv ref.csv || fail "pedtally"
PEDTALLY_PROGRESS_MS=2 /usr/bin/script -qfec "$mpirun --allow-run-as-root --oversubscribe -x PEDTALLY_PROGRESS_MS \
  -np 3 $pedtally_mpi --progress --all-pairs -t 1 > mpi.out" /dev/null > tty.txt || fail "pedtally-mpi under a terminal"
cmp -s ref.out mpi.out || fail "standard output differs from pedtally's"
cmp -s ref.csv pedtally_out.csv || fail "the result differs from pedtally's"

# One frame a line: percentage, pairs done, pairs in all.
tr '\r' '\n' < tty.txt | sed -n 's/^ *\([0-9]*\)% \[[#.]*\] \([0-9]*\) of \([0-9]*\) pairs.*/\1 \2 \3/p' > frames.txt
[ -s frames.txt ] || fail "no frame drawn: $(cat -v tty.txt | head -c 400)"
awk 'NR == 1 && $2 != 0 { print "the first frame is not of the start: " $0; bad = 1 }
     NR > 1 && ($2 < done || $3 != total) { print "the bar went back or changed its total: " $0; bad = 1 }
     $2 > 0 && $2 < $3 && $2 != done { between++ }
     { done = $2; total = $3 }
     END { if (between < 2) { print "too few frames between the start and the end: " between; bad = 1 }
           exit bad }' frames.txt || fail "frames: $(uniq frames.txt | head -20 | tr '\n' ';')"
# Erased at the end: the last frame is followed by the erasing sequence.
last=$(tr '\r' '\n' < tty.txt | grep -an '% \[' | tail -1 | cut -d: -f1)
tr '\r' '\n' < tty.txt | sed -n "$((last + 1))p" | grep -q $'^\e\[K' || fail "the last frame is not erased"
echo "progress_test: $(wc -l < frames.txt) frames, $(uniq frames.txt | wc -l) distinct"
