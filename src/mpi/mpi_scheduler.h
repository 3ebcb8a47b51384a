// The engine's schedule over the processes of an MPI job (pedtally-mpi), so
// that the job writes the bytes one pedtally process writes, for any number
// of processes and threads per process.
//
// Loading. Process 0 loads the inputs and broadcasts what the walk reads
// (mpi_inputs.h) in chunks of 64 MB; the others rebuild it and never read
// the files. Where every process had better read for itself (a file system
// faster than the network), PEDTALLY_MPI_LOAD=every on process 0 says so.
//
// The walk. No process holds the whole plan: the span is cut into blocks of
// equal pairs (slices of the outline), dealt round-robin, block b to
// process b mod K, so that the processes move through the walk together and
// finish together. Each process makes the jobs of its blocks a group at a
// time (at most some 2^20 jobs) and runs them on its own threads
// (runShareOnThreads); process 0 also writes: its own blocks as they
// complete, every other block received in walk order, through one ordered
// writer over the pieces of the span (blocks cut at the families' ends). A
// process sends at most kInFlight blocks ahead of process 0, and process
// 0's workers run at most two blocks ahead of its writer, so the rows held
// anywhere stay bounded whatever the size of the run.
//
// Faults. Before the walk, every process says whether it is ready (agree);
// one that is not keeps the whole job from starting, and its message
// reaches process 0. A process whose walk fails sends its message to
// process 0, which prints it and ends the job (MPI_Abort from
// pedtally-mpi's main). MPI calls return errors rather than aborting, and
// every wait polls, ending with a message after kStallSeconds without word.
// A process that dies is noticed by mpirun or srun, which ends the others;
// the result file stays a temporary one until process 0 has written all.
#pragma once

#include <mpi.h>

#include <string>
#include <vector>

#include "engine/engine.h"

namespace pedtally {

class MpiScheduler {
 public:
  // On `comm`, whose error handler becomes MPI_ERRORS_RETURN.
  explicit MpiScheduler(MPI_Comm comm);

  int rank() const { return rank_; }
  int size() const { return size_; }
  MPI_Comm comm() const { return comm_; }

  // Every process's first collective: process 0's choice of how the inputs
  // are loaded holds for all.
  enum class Loading { kBroadcast, kEvery };
  void chooseLoading(Loading mine);
  Loading loading() const { return loading_; }

  // Under kBroadcast, at the start of the walk: process 0 sends what it
  // loaded; the others receive it into the empty map, store and columns.
  // False when process 0 could not load (the job is over then). Throws this
  // process's failure, after the last chunk.
  void sendInputs(const MarkerMap& map, const GenotypeStore& store,
                  const std::vector<std::string>& idColumns);
  bool receiveInputs(MarkerMap& map, GenotypeStore& store, std::vector<std::string>& idColumns);

  // Before the walk: `ready` whether this process can start it, `why` its
  // message when not. True when every process is; else false, and on
  // process 0 failure() names the first process that is not, with its
  // message (empty when that was process 0 itself).
  bool agree(bool ready, const std::string& why = std::string());
  // Whether the walk started on every process (agree returned true).
  bool walking() const { return walking_; }
  const std::string& failure() const { return failure_; }

  // For a run that failed before its walk, with `why` its last message:
  // takes part in the collective the other processes wait in, if any.
  void stopBeforeWalk(const std::string& why);

  // After agree: this process's blocks of the schedule; on process 0 the
  // whole span written to s.out. Throws a message of this process's
  // failure or, on process 0, of another's.
  // Then s.runner's counts are those of the whole job on process 0.
  void run(const Schedule& s);

 private:
  // Adds the other processes' counts to process 0's runner.
  void gatherCounts(PairRunner& runner);

  MPI_Comm comm_;
  int rank_ = 0, size_ = 1;
  Loading loading_ = Loading::kBroadcast;
  bool inputsShared_ = false;  // the broadcast of the inputs is behind this process
  bool agreed_ = false, walking_ = false;
  bool over_ = false;          // no collective is left to take part in
  std::string failure_;
};

}  // namespace pedtally
