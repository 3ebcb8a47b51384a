#include "pair_engine.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "fast_kernel.h"
#include "genotype_store.h"
#include "marker_tables.h"
#include "pair_kernel.h"

namespace pedtally {

int availableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

namespace {

// A run of consecutive pairs of the walk: `count` pairs from first member
// typedList[first], second member typedList[second], onward.
struct Job {
  int family;
  int first, second;
  long long count;
  std::string rows;
  bool done = false;
};

class EngineEvaluator : public PairEvaluator {
 public:
  EngineEvaluator(int threads, Kernel kernel) : threads_(std::max(1, threads)), kernel_(kernel) {}

  void loadMap(const char* mapFile) override { loadParam(mapFile, map_); }
  void loadGenotypeFile(const char* genFile) override {
    loadCompactGenotypes(genFile, map_, store_);
  }
  void walk(double err, bool allPairs, std::FILE* out) override;
  EngineStats stats() const { return {rows_, fallbacks_}; }

 private:
  void planJobs(bool allPairs);
  struct Scratch {
    FastKernel::Scratch fast;
    int xs[FastKernel::kMaxPairs], ys[FastKernel::kMaxPairs];
    PairTally tallies[FastKernel::kMaxPairs];
  };
  // Jobs [j0, j1) of at most FastKernel::kMaxPairs pairs in all.
  void runJobs(std::size_t j0, std::size_t j1, Scratch& scratch);
  void emitRow(int x, int y, const PairTally& tally, int putative, Job& job);
  void work();
  // Stops the run with the first failure of a worker; the writer rethrows it.
  void fail(std::exception_ptr failure);

  std::atomic<long long> rows_{0}, fallbacks_{0};
  int threads_;
  Kernel kernel_;
  FastKernel fast_;
  MarkerMap map_;
  GenotypeStore store_;
  MarkerTables tables_;

  std::vector<int> typedList_;        // typed individuals in file order
  std::vector<int> familyTypedEnd_;   // per family, one past its last in typedList_
  bool allPairs_ = false;
  std::vector<Job> jobs_;
  std::vector<std::size_t> familyJobStart_;  // per family, its first job; one more at the end

  std::mutex mutex_;
  std::condition_variable jobDone_, windowMoved_;
  std::size_t nextJob_ = 0, written_ = 0;
  long long claimPairs_ = 0;  // pairs a worker takes at once, in whole jobs (at least one)
  // Workers stay within windowPairs_ pairs of the writer, so that the rows
  // waiting to be written stay bounded; pairsBefore_[j]: the pairs of the
  // jobs before job j.
  long long windowPairs_ = 0;
  std::vector<long long> pairsBefore_;
  long long ahead(std::size_t end) const {
    return pairsBefore_[end] - pairsBefore_[written_];
  }
  bool stop_ = false;
  std::exception_ptr failure_;
};

void EngineEvaluator::planJobs(bool allPairs) {
  allPairs_ = allPairs;
  const int nFamilies = static_cast<int>(store_.famId.size());
  typedList_.clear();
  familyTypedEnd_.assign(static_cast<std::size_t>(nFamilies), 0);
  for (int f = 0; f < nFamilies; ++f) {
    const int begin = store_.firstIndividual[static_cast<std::size_t>(f)];
    for (int x = begin; x < begin + store_.nInd[static_cast<std::size_t>(f)]; ++x) {
      if (store_.typed[static_cast<std::size_t>(x)] == 1) typedList_.push_back(x);
    }
    familyTypedEnd_[static_cast<std::size_t>(f)] = static_cast<int>(typedList_.size());
  }

  // Jobs of some tens of milliseconds: handing one out costs a lock, and the
  // last jobs of a run keep only some threads busy. The fast kernel takes
  // larger ones (2^22 pair-markers against 2^18), since it reads each block
  // of marker tables once for all the pairs of a job. A worker takes
  // consecutive jobs together, across families, up to 2^30 pair-markers
  // with the fast kernel: the more first members one call of the kernel
  // holds, the more of its batches share their tiles.
  const long long markers = std::max(1, store_.nMarkersTotal());
  const long long work = kernel_ != Kernel::kExact ? 1LL << 22 : 1LL << 18;
  claimPairs_ = std::clamp((kernel_ != Kernel::kExact ? 1LL << 30 : work) / markers, 16LL,
                           static_cast<long long>(FastKernel::kMaxPairs));
  const long long perJob = std::clamp(work / markers, 16LL, static_cast<long long>(FastKernel::kMaxPairs));

  jobs_.clear();
  familyJobStart_.assign(static_cast<std::size_t>(nFamilies) + 1, 0);
  int t = 0;
  for (int f = 0; f < nFamilies; ++f) {
    familyJobStart_[static_cast<std::size_t>(f)] = jobs_.size();
    const int familyEnd = familyTypedEnd_[static_cast<std::size_t>(f)];
    const int secondEnd = allPairs ? static_cast<int>(typedList_.size()) : familyEnd;
    Job* open = nullptr;
    for (; t < familyEnd; ++t) {
      for (int s = t + 1; s < secondEnd;) {
        if (!open || open->count == perJob) {
          jobs_.push_back(Job{f, t, s, 0, {}, false});
          open = &jobs_.back();
        }
        const long long take = std::min<long long>(perJob - open->count, secondEnd - s);
        open->count += take;
        s += static_cast<int>(take);
      }
    }
  }
  familyJobStart_[static_cast<std::size_t>(nFamilies)] = jobs_.size();
  pairsBefore_.assign(jobs_.size() + 1, 0);
  for (std::size_t j = 0; j < jobs_.size(); ++j) pairsBefore_[j + 1] = pairsBefore_[j] + jobs_[j].count;
  // Claims small enough that every thread gets about four of them; one
  // thread has no others to wait for. A worker's scratch grows with its
  // calls, by some 350 bytes a pair: one thread takes calls of up to
  // kMaxPairs (its tiles share more), several at most half that each, which
  // keeps them within some 45 MB a thread.
  const long long total = pairsBefore_.back();
  if (threads_ > 1) {
    claimPairs_ = std::min({claimPairs_, static_cast<long long>(FastKernel::kMaxPairs / 2),
                            std::max(perJob, total / (4LL * threads_))});
  }
}

void EngineEvaluator::emitRow(int x, int y, const PairTally& tally, int putative, Job& job) {
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  const int famX = store_.famId[static_cast<std::size_t>(store_.family[ux])];
  const int famY = store_.famId[static_cast<std::size_t>(store_.family[uy])];
  const PairVerdict v = judgePair(tally.llr, putative);
  char row[kMaxRowLength];
  const std::size_t n = formatResultRow(row, famX, store_.indId[ux], famY, store_.indId[uy],
                                        relationshipNames[putative], relationshipNames[v.inferred],
                                        tally.ibs, tally.n_typed, v.lodDiff, v.flagged);
  job.rows.append(row, n);
}

void EngineEvaluator::runJobs(std::size_t j0, std::size_t j1, Scratch& scratch) {
  auto putativeOf = [&](int x, int y) {
    const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
    return putativeRelationship(
        store_.famId[static_cast<std::size_t>(store_.family[ux])], store_.indId[ux],
        store_.fatherId[ux], store_.motherId[ux],
        store_.famId[static_cast<std::size_t>(store_.family[uy])], store_.indId[uy],
        store_.fatherId[uy], store_.motherId[uy]);
  };
  // The jobs' pairs in the walk's order, for one call of the kernel.
  int* xs = scratch.xs;
  int* ys = scratch.ys;
  int count = 0;
  for (std::size_t j = j0; j < j1; ++j) {
    const Job& job = jobs_[j];
    const int secondEnd = allPairs_ ? static_cast<int>(typedList_.size())
                                    : familyTypedEnd_[static_cast<std::size_t>(job.family)];
    int t = job.first, s = job.second;
    for (long long p = 0; p < job.count; ++p, ++count) {
      if (s >= secondEnd) {
        ++t;
        s = t + 1;
      }
      xs[count] = typedList_[static_cast<std::size_t>(t)];
      ys[count] = typedList_[static_cast<std::size_t>(s)];
      ++s;
    }
  }
  PairTally* tallies = scratch.tallies;
  if (kernel_ != Kernel::kExact) {
    fast_.evaluate(xs, ys, count, scratch.fast, tallies);
  } else {
    for (int k = 0; k < count; ++k) evaluatePairExact(store_, tables_, xs[k], ys[k], tallies[k]);
  }
  long long rows = 0, fallbacks = 0;
  int k = 0;
  for (std::size_t j = j0; j < j1; ++j) {
    Job& job = jobs_[j];
    for (long long p = 0; p < job.count; ++p, ++k) {
      if (tallies[k].n_typed <= 10) continue;
      const int putative = putativeOf(xs[k], ys[k]);
      if (kernel_ != Kernel::kExact && needsExactPath(tallies[k].llr, putative, fast_.margin())) {
        evaluatePairExact(store_, tables_, xs[k], ys[k], tallies[k]);
        ++fallbacks;
      }
      emitRow(xs[k], ys[k], tallies[k], putative, job);
      ++rows;
    }
  }
  rows_ += rows;
  fallbacks_ += fallbacks;
}

void EngineEvaluator::work() {
  // Default-initialized, not value-initialized: the kernel reads only what
  // it has written, and zeroing all of it would make every page of a
  // worker's tens of megabytes resident, where a run of small calls touches
  // few.
  std::unique_ptr<Scratch> scratch;
  try {
    scratch.reset(new Scratch);
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  for (;;) {
    std::size_t j, end;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      windowMoved_.wait(lock, [&] {
        return stop_ || nextJob_ >= jobs_.size() || ahead(nextJob_) < windowPairs_;
      });
      if (stop_ || nextJob_ >= jobs_.size()) return;
      // Consecutive jobs up to claimPairs_ pairs, within the window.
      j = nextJob_;
      long long pairs = jobs_[j].count;
      end = j + 1;
      while (end < jobs_.size() && pairs + jobs_[end].count <= claimPairs_ &&
             ahead(end + 1) <= windowPairs_) {
        pairs += jobs_[end].count;
        ++end;
      }
      nextJob_ = end;
    }
    try {
      runJobs(j, end, *scratch);
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = j; k < end; ++k) jobs_[k].done = true;
    jobDone_.notify_all();
  }
}

void EngineEvaluator::fail(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = failure;
  stop_ = true;
  jobDone_.notify_all();
  windowMoved_.notify_all();
}

void EngineEvaluator::walk(double err, bool allPairs, std::FILE* out) {
  tables_.build(map_, store_, err, threads_);
  if (kernel_ != Kernel::kExact) fast_.build(store_, tables_, threads_, kernel_ == Kernel::kFast);
  planJobs(allPairs);
  nextJob_ = written_ = 0;
  windowPairs_ = (2 * threads_ + 1) * claimPairs_;
  stop_ = false;
  failure_ = nullptr;

  std::vector<std::thread> pool;
  const std::size_t nThreads = std::min<std::size_t>(static_cast<std::size_t>(threads_),
                                                     std::max<std::size_t>(1, jobs_.size()));
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    windowMoved_.notify_all();
    for (std::thread& th : pool) th.join();
    pool.clear();
  };

  try {
    // As many workers as can be started: where the system refuses more
    // threads, the run goes on with those it has.
    for (std::size_t k = 0; k < nThreads && !jobs_.empty(); ++k) {
      try {
        pool.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (pool.empty()) throw;
        break;
      }
    }
    const int nFamilies = static_cast<int>(store_.famId.size());
    for (int f = 0; f < nFamilies; ++f) {
      say(" ---Family %4d out of %4d\n", f + 1, nFamilies);
      for (std::size_t j = familyJobStart_[static_cast<std::size_t>(f)];
           j < familyJobStart_[static_cast<std::size_t>(f) + 1]; ++j) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          jobDone_.wait(lock, [&] { return jobs_[j].done || failure_ != nullptr; });
          if (failure_) std::rethrow_exception(failure_);
        }
        // Row by row, as the reference writes them, so that a full disk is
        // noticed at the same row.
        const std::string& rows = jobs_[j].rows;
        std::size_t at = 0;
        while (at < rows.size()) {
          const std::size_t end = rows.find('\n', at) + 1;
          putResult(out, rows.data() + at, end - at);
          at = end;
        }
        std::string().swap(jobs_[j].rows);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++written_;
        }
        windowMoved_.notify_all();
      }
      putResult(out, "\n", 1);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace

int runPedTallyEngine(int argc, char** argv, int threads, Kernel kernel, EngineStats* stats) {
  EngineEvaluator engine(threads, kernel);
  const int status = runDriver(argc, argv, engine);
  if (stats) *stats = engine.stats();
  return status;
}

}  // namespace pedtally
