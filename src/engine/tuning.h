// The engine's tuning in one place: the sizes that cut a walk into jobs,
// calls and claims, the blocks of an MPI run, the room kept beside the
// workers, and the environment hooks of the tests. Each value says why it
// is what it is; the measurements behind them are in bench/README.md and
// docs/ (docs/fast-kernel.md, docs/cluster.md), not here. None of them changes
// a printed byte: rows come out in the plan's order whatever the sizes.
// The fast kernel's own sizes (passes, windows, parts, tiles) are with its
// contract in fast_kernel.h.
#pragma once

#include <cstddef>

namespace pedtally {

struct EngineTuning {
  // Jobs (the unit of the plan and of the order of the rows).
  //
  // Pair-markers of a job of the fast kernel: some tens of milliseconds,
  // more pair-markers than the exact kernel's because the fast kernel reads
  // each block of marker tables once for all the pairs of a job.
  static constexpr long long kFastJobWork = 1LL << 22;
  // Pair-markers of a job of the exact kernel: some tens of milliseconds,
  // so that handing one out (a lock) costs little and the last jobs of a
  // run keep most threads busy.
  static constexpr long long kExactJobWork = 1LL << 18;
  // Pairs of a job at least, however many the markers.
  static constexpr long long kMinJobPairs = 16;
  // Pairs of a job at most, and of a call outside the all-pairs walk: the
  // rows of a job are held until written (some 130 bytes a pair).
  static constexpr long long kMaxJobPairs = 1LL << 18;

  // Calls (the pairs one call of the kernel takes) and claims (the pairs a
  // worker takes at once, in whole jobs).
  //
  // First members of a call in the all-pairs walk: its calls grow with the
  // cohort, so that the kernel's passes find as many first members in a
  // call whatever its size (the more, the more batches share their tiles).
  static constexpr long long kCallFirstMembers = 128;
  // Pairs of a claim at most where several threads run: the writer's
  // window holds the rows of two claims a thread, and larger claims were
  // measured no faster for much more memory (docs/fast-kernel.md).
  static constexpr long long kThreadClaimPairs = kMaxJobPairs / 2;
  // The claims of the end of a run shrink down to a claim over this (or a
  // quarter of a thread's share of a small run), so that the threads
  // finish together.
  static constexpr long long kClaimShrink = 16;

  // Room beside the workers where the address space is limited: workers
  // start only while it leaves this for the rows of the writer's window (a
  // row of some hundred bytes, kept generously) and the rest of the run.
  static constexpr std::size_t kRowBytes = 256;
  static constexpr std::size_t kSpareBytes = std::size_t{8} << 20;
  // The allocator's arenas (64 MB of address space each with glibc) take at
  // most this share of such a limit.
  static constexpr unsigned long long kArenaShareOfLimit = 8;

  // MPI runs (pedtally-mpi).
  //
  // Blocks a process may have sent that process 0 has not yet received:
  // one being received while the next is computed.
  static constexpr std::size_t kMpiInFlight = 2;
  // Blocks of whole calls, some 16 a process, so that the last round of
  // blocks costs the processes little waiting for each other ...
  static constexpr long long kMpiBlocksPerProcess = 16;
  // ... and at most this many pairs (some 20 MB of rows).
  static constexpr long long kMpiMaxBlockPairs = 1LL << 18;
  // A process makes the jobs of its blocks in groups of some this many
  // jobs (some 75 MB with the scheduler's own per job), each run on its
  // threads in one go: a group ends with the threads waiting for its last
  // claims only.
  static constexpr std::size_t kMpiGroupJobs = std::size_t{1} << 20;
  // The inputs broadcast in chunks of this many bytes.
  static constexpr std::size_t kMpiChunkBytes = std::size_t{1} << 26;

  // The environment hooks, for the tests of small sets and of the loading.
  //
  // PEDTALLY_MPI_GROUP_JOBS=N: groups of N jobs instead of kMpiGroupJobs.
  static std::size_t mpiGroupJobs();
  // PEDTALLY_MPI_LOAD=every: every process loads the inputs itself instead
  // of process 0 broadcasting them.
  static bool mpiEveryProcessLoads();
};

// The pairs of a job of a walk over `markers` markers.
long long jobPairs(bool fast, long long markers);

// The pairs of the calls of a walk and of the claims of its workers: the
// calls the kernel runs best at, and the claims `threads` workers take
// (a lone worker's hold at least a pass of the kernel, `passPairs`, and
// several threads' at most kThreadClaimPairs).
struct CallSizes {
  long long callPairs;
  long long claimPairs;
};
CallSizes callSizes(bool fast, bool allPairs, long long markers, long long typed, int threads,
                    long long passPairs, long long maxCallPairs);

}  // namespace pedtally
