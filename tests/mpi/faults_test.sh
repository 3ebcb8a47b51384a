#!/bin/bash
# pedtally-mpi's faults: a loader error on process 0, which alone loads, or
# on every process loading for itself (the message once, as pedtally prints
# it, status 1) and on one process only (process 0 names it, on standard error too, status 1); a process that runs out of memory in the walk (process 0
# prints its message and ends the job, status 1); a process killed during
# the walk (a non-zero status). The
# earlier result file is left as it was every time, and nothing that looks
# like a result stays behind.
# Usage: faults_test.sh PEDTALLY PEDTALLY_MPI PEDSIM MPIRUN
set -u
pedtally=$1 pedtally_mpi=$2 pedsim=$3 mpirun=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
mpi() {
  local k=$1
  shift
  "$mpirun" --allow-run-as-root --oversubscribe -np "$k" "$@"
}
# untouched DIR: only the inputs and the earlier result, as it was.
untouched() {
  [ "$(cat "$1/pedtally_out.csv")" = earlier ] || fail "$2: the earlier result was changed"
  local extra
  extra=$(cd "$1" && ls -A | grep -v -x -e pedtally.map -e pedtally.gen -e pedtally_out.csv)
  [ -z "$extra" ] || fail "$2: left behind: $extra"
}

# A set whose all-pairs walk takes about a second on one thread, so that a
# process can be killed in the middle of it.
"$pedsim" --seed 21 --families 250 --chromosomes 2 --markers 600 "$work/good" > /dev/null
mkdir "$work/bad"
cp "$work/good/pedtally.map" "$work/good/pedtally.gen" "$work/bad/"
# The father of the first individual of the first family is not a number.
sed -i '5s/^\([0-9]*\) /\1 x /' "$work/bad/pedtally.gen"
echo earlier > "$work/good/pedtally_out.csv"
echo earlier > "$work/bad/pedtally_out.csv"

# Process 0 fails to load, alone or with every process.
(cd "$work/bad" && "$pedtally" 0.01 1 > ref.out; echo $? > ref.status)
mv "$work/bad/ref.out" "$work/bad/ref.status" "$work/"
[ "$(cat "$work/ref.status")" = 1 ] || fail "pedtally on the bad set: status $(cat "$work/ref.status")"
for load in broadcast every; do
  (cd "$work/bad" && PEDTALLY_MPI_LOAD=$load mpi 3 "$pedtally_mpi" 0.01 1 > ../mpi.out 2> ../mpi.err)
  rc=$?
  [ $rc -eq 1 ] || fail "loader error ($load): status $rc"
  cmp -s "$work/ref.out" "$work/mpi.out" || fail "loader error ($load): standard output differs"
  # The classic command line's message is on standard output only.
  ! grep -q 'Error in' "$work/mpi.err" || fail "loader error ($load): the classic form's message on standard error"
  untouched "$work/bad" "loader error ($load)"
done

# Only process 2 of 3 fails (it reads the bad set, the others the good one),
# every process loading for itself.
PEDTALLY_MPI_LOAD=every mpi 3 sh -c 'if [ "$OMPI_COMM_WORLD_RANK" = 2 ]; then d=$1; else d=$2; fi; exec "$0" -C "$d" --all-pairs' \
  "$pedtally_mpi" "$work/bad" "$work/good" > "$work/mpi.out" 2> "$work/mpi.err"
rc=$?
[ $rc -eq 1 ] || fail "loader error on process 2: status $rc"
message=$(tail -n 1 "$work/mpi.out")
# The modern form's message also on standard error, once.
[ "$(grep -cxF "$message" "$work/mpi.err")" = 1 ] || fail "loader error on process 2: not once on standard error"
case $message in
  "Cannot compare the pairs: process 2 of 3: Error in $work/bad/pedtally.gen, line 5"*) ;;
  *) fail "loader error on process 2: last line \"$message\"" ;;
esac
[ "$(grep -c 'Error in' "$work/mpi.out")" = 1 ] || fail "loader error on process 2: not one message"
untouched "$work/good" "loader error on process 2"

# Process 1 of 3 cannot allocate what its walk needs: its limit holds the
# loading, but not the walk; the message names the limit. The engine starts
# only the workers that fit under the limit, and Open MPI's own use of
# address space moves with the machine's load, so the margin between
# loading and one worker is narrow: a run that ends otherwise (its one
# worker fitted after all, or the job ended before the walk without the
# message, seen on a loaded machine) is tried again, up to three times;
# three runs none of which names the limit fail the test, and so does a
# changed result. Address sanitizer reserves more address space than any
# such limit.
if [ -z "${PEDTALLY_SANITIZED:-}" ]; then
  outcome=""
  for attempt in 1 2 3; do
    echo earlier > "$work/good/pedtally_out.csv"
    (cd "$work/good" && mpi 3 sh -c 'if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then ulimit -v 100000; fi
      exec "$0" --all-pairs -t 16' "$pedtally_mpi" > "$work/mpi.out" 2> /dev/null)
    rc=$?
    message=$(tail -n 1 "$work/mpi.out")
    case "$rc:$message" in
      "1:Cannot compare the pairs: process 1 of 3: out of memory"*"the address space is limited to 102400000 bytes (RLIMIT_AS, ulimit -v)")
        outcome=named; break ;;
      *) outcome="status $rc, last line \"$message\""
         echo "process out of memory, attempt $attempt: $outcome; the output ended:"
         tail -n 3 "$work/mpi.out" ;;
    esac
  done
  [ "$outcome" = named ] || fail "process out of memory: $outcome"
  untouched "$work/good" "process out of memory"
  echo earlier > "$work/good/pedtally_out.csv"
fi

# Process 1 of 3 killed once process 0 has started the result file.
(cd "$work/good" && mpi 3 sh -c 'if [ "$OMPI_COMM_WORLD_RANK" = 1 ]; then
    # Gives up after a minute, or once the process has ended by itself.
    (for i in $(seq 6000); do
       ls .pedtally_out.csv.tmp-* > /dev/null 2>&1 && exec kill -9 $$
       kill -0 $$ 2> /dev/null || exit 0
       sleep 0.01
     done) &
  fi
  exec "$0" --all-pairs -t 1' "$pedtally_mpi" > "$work/mpi.out" 2> "$work/mpi.err")
rc=$?
[ $rc -ne 0 ] || fail "killed process: status 0"
grep -q 'exited on signal 9' "$work/mpi.err" || fail "killed process: no message naming the signal"
untouched "$work/good" "killed process"

[ $failed -eq 0 ] && echo "faults as expected"
exit $failed
