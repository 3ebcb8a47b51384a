// The engine's schedule over the processes of an MPI job (pedtally-mpi), so
// that the job writes the bytes one pedtally process writes, for any number
// of processes and threads per process.
//
// Every process holds the whole plan. The span is cut into blocks of equal
// pairs (sliceJobs), dealt round-robin: block b to process b mod K, so that
// the processes move through the walk together and finish together. Each
// process runs its blocks on its own threads (runShareOnThreads); process 0
// also writes: its own blocks as they complete, every other block received
// in walk order. A process sends at most kInFlight blocks ahead of process 0,
// and process 0's workers run at most two blocks ahead of its writer, so the
// rows held anywhere stay bounded whatever the size of the run.
//
// Faults. Before the walk, every process says whether it loaded the inputs
// (agree); one that did not keeps the whole job from starting, and its
// message reaches process 0. A process whose walk fails sends its message to
// process 0, which prints it and ends the job (MPI_Abort from
// pedtally-mpi's main). MPI calls return errors rather than aborting, and
// every wait polls, ending with a message after kStallSeconds without word.
// A process that dies is noticed by mpirun or srun, which ends the others;
// the result file stays a temporary one until process 0 has written all.
#pragma once

#include <mpi.h>

#include <string>

#include "engine.h"

namespace pedtally {

class MpiScheduler {
 public:
  // On `comm`, whose error handler becomes MPI_ERRORS_RETURN.
  explicit MpiScheduler(MPI_Comm comm);

  int rank() const { return rank_; }
  int size() const { return size_; }

  // Every process's first collective: `loaded` whether this process has its
  // inputs and options, `why` its message when not. True when every process
  // loaded; else false, and on process 0 failure() names the first process
  // that did not, with its message (empty when that was process 0 itself).
  bool agree(bool loaded, const std::string& why = std::string());
  bool agreed() const { return agreed_; }
  // Whether the walk started on every process (agree returned true).
  bool walking() const { return walking_; }
  const std::string& failure() const { return failure_; }

  // After agree: this process's blocks of the schedule; on process 0 the
  // whole span written to s.out. Throws a message of this process's
  // failure or, on process 0, of another's.
  void run(const Schedule& s);

 private:
  MPI_Comm comm_;
  int rank_ = 0, size_ = 1;
  bool agreed_ = false, walking_ = false;
  std::string failure_;
};

}  // namespace pedtally
