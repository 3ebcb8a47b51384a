#include "engine/thread_scheduler.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/memory_limit.h"
#include "engine/ordered_writer.h"
#include "engine/tuning.h"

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

// The jobs of the share are numbered by position, 0 to positions_, in the
// share's order; claims and the window count positions, rows_ and done_ are
// kept per job of the plan.
class ThreadScheduler {
 public:
  ThreadScheduler(const PairPlan& plan, PairRunner& runner, const std::vector<JobSpan>& share,
                  int threads, long long claimPairs, long long windowPairs, ProgressBar* progress)
      : plan_(plan),
        runner_(runner),
        share_(share),
        threads_(std::max(1, threads)),
        claimPairs_(claimPairs),
        windowPairs_(windowPairs > 0 ? windowPairs : (2 * threads_ + 1) * claimPairs),
        rows_(plan.jobs.size()),
        done_(plan.jobs.size(), 0),
        progress_(progress) {
    positionStart_.push_back(0);
    pairStart_.push_back(0);
    for (const JobSpan& s : share_) {
      positionStart_.push_back(positionStart_.back() + s.jobs());
      pairStart_.push_back(pairStart_.back() + plan.pairsIn(s.begin, s.end));
    }
    positions_ = positionStart_.back();
    leastClaim_ = std::max(1LL, std::min(claimPairs_ / kClaimShrink, pairStart_.back() / (4LL * threads_)));
    // A claim holds at most the pairs work() allows it (with several
    // threads no more than half a thread's share of the run), or one
    // larger job.
    long long largestJob = 0;
    for (const JobSpan& s : share_) {
      for (std::size_t j = s.begin; j < s.end; ++j) largestJob = std::max(largestJob, plan.jobs[j].count);
    }
    const long long claim =
        threads_ == 1 ? claimPairs_
                      : std::clamp(pairStart_.back() / (2LL * threads_), leastClaim_, claimPairs_);
    largestCall_ = std::min(pairStart_.back(), std::max(claim, largestJob));
  }

  void run(JobSink& sink);

 private:
  void work(PairRunner::Scratch& scratch);
  // Stops the run with the first failure of a worker; the writer rethrows it.
  void fail(std::exception_ptr failure);
  std::size_t spanOf(std::size_t position) const {
    const auto at = std::upper_bound(positionStart_.begin(), positionStart_.end(), position);
    return static_cast<std::size_t>(at - positionStart_.begin()) - 1;
  }
  std::size_t jobAt(std::size_t position) const {
    const std::size_t s = spanOf(position);
    return share_[s].begin + (position - positionStart_[s]);
  }
  long long pairsBefore(std::size_t position) const {
    if (position >= positions_) return pairStart_.back();
    const std::size_t s = spanOf(position);
    return pairStart_[s] + plan_.pairsIn(share_[s].begin, jobAt(position));
  }
  long long ahead(std::size_t position) const { return pairsBefore(position) - pairsBefore(written_); }

  const PairPlan& plan_;
  PairRunner& runner_;
  const std::vector<JobSpan>& share_;
  const int threads_;
  const long long claimPairs_;   // pairs a worker takes at once, in whole jobs (at least one)
  // The end's claims are down to claimPairs_ / kClaimShrink, or a quarter
  // of a thread's share of a small run (leastClaim_).
  static constexpr long long kClaimShrink = EngineTuning::kClaimShrink;
  long long leastClaim_ = 1;
  long long largestCall_ = 1;    // pairs of the largest claim the run can make

  const long long windowPairs_;  // how far ahead of the writer workers may go
  std::vector<std::size_t> positionStart_;  // per span of the share its first position; one more
  std::vector<long long> pairStart_;        // per span the pairs of the spans before it; one more
  std::size_t positions_ = 0;
  std::vector<std::string> rows_;  // per job, its rows until written
  std::vector<char> done_;         // per job, whether its rows are complete
  ProgressBar* progress_;          // null when no bar is drawn

  std::mutex mutex_;
  std::condition_variable jobDone_, windowMoved_;
  std::size_t next_ = 0, written_ = 0;  // positions
  bool stop_ = false;
  std::exception_ptr failure_;
};

void ThreadScheduler::fail(std::exception_ptr failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = failure;
  stop_ = true;
  jobDone_.notify_all();
  windowMoved_.notify_all();
}

void ThreadScheduler::work(PairRunner::Scratch& scratch) {
  for (;;) {
    std::size_t j, count;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      windowMoved_.wait(lock, [&] {
        return stop_ || next_ >= positions_ || ahead(next_) < windowPairs_;
      });
      if (stop_ || next_ >= positions_) return;
      // Consecutive jobs of one span, within the window: up to claimPairs_
      // pairs while much is left, then less, so that the claims of the end
      // leave no worker waiting on a long last one (a claim is one call of
      // the kernel, and the larger the call, the more of its batches share
      // their tiles).
      const std::size_t spanEnd = positionStart_[spanOf(next_) + 1];
      j = jobAt(next_);
      const long long before = ahead(next_);
      const long long left = pairStart_.back() - pairsBefore(next_);
      const long long claim =
          threads_ == 1 ? claimPairs_ : std::clamp(left / (2LL * threads_), leastClaim_, claimPairs_);
      long long pairs = plan_.jobs[j].count;
      count = 1;
      while (next_ + count < spanEnd && pairs + plan_.jobs[j + count].count <= claim &&
             before + pairs + plan_.jobs[j + count].count <= windowPairs_) {
        pairs += plan_.jobs[j + count].count;
        ++count;
      }
      next_ += count;
    }
    try {
      runner_.run(j, j + count, scratch, rows_.data());
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = j; k < j + count; ++k) done_[k] = 1;
    jobDone_.notify_all();
  }
}

void ThreadScheduler::run(JobSink& sink) {
  std::vector<std::thread> pool;
  const std::size_t nThreads =
      std::min<std::size_t>(static_cast<std::size_t>(threads_), std::max<std::size_t>(1, positions_));
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    windowMoved_.notify_all();
    for (std::thread& th : pool) th.join();
    pool.clear();
  };

  // Each worker's scratch is sized for the largest call this run makes, not
  // the largest any run could. Where the address space is limited, workers
  // start only while it leaves room for the rows of the window besides
  // them, and a worker that cannot have its scratch or its thread (with its
  // stack) is left out: the run goes on with those it has.
  std::vector<std::unique_ptr<PairRunner::Scratch>> scratch;
  scratch.reserve(nThreads);
  pool.reserve(nThreads);
  const long long windowRows = std::min(windowPairs_, pairStart_.back());
  const auto rowRoom = static_cast<std::size_t>(windowRows) * EngineTuning::kRowBytes + EngineTuning::kSpareBytes;
  try {
    for (std::size_t k = 0; k < nThreads && positions_ > 0; ++k) {
      try {
        scratch.push_back(runner_.newScratch(largestCall_));
        if (progress_) scratch.back()->pairsDone = &progress_->pairsDone();
        pool.emplace_back([this, &worker = *scratch.back()] { work(worker); });
      } catch (const std::system_error&) {
        if (pool.empty()) throw;
        break;
      } catch (const std::bad_alloc&) {
        if (pool.empty()) throw;
        break;
      }
      if (!addressSpaceLeft(rowRoom)) break;
    }
    for (const JobSpan& s : share_) {
      for (std::size_t j = s.begin; j < s.end; ++j) {
        sink.before(j);
        {
          std::unique_lock<std::mutex> lock(mutex_);
          jobDone_.wait(lock, [&] { return done_[j] || failure_ != nullptr; });
          if (failure_) std::rethrow_exception(failure_);
        }
        sink.take(j, rows_[j]);
        std::string().swap(rows_[j]);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++written_;
        }
        windowMoved_.notify_all();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// The single process's sink: the rows straight to the result file.
class WriterSink : public JobSink {
 public:
  explicit WriterSink(OrderedWriter& writer) : writer_(writer) {}
  void before(std::size_t job) override { writer_.before(job); }
  void take(std::size_t job, std::string& rows) override { writer_.write(job, rows); }

 private:
  OrderedWriter& writer_;
};

}  // namespace

void runShareOnThreads(const PairPlan& plan, PairRunner& runner, const std::vector<JobSpan>& share,
                       int threads, long long claimPairs, long long windowPairs, JobSink& sink,
                       ProgressBar* progress) {
  ThreadScheduler(plan, runner, share, threads, claimPairs, windowPairs, progress).run(sink);
}

void runOnThreads(const PairPlan& plan, PairRunner& runner, JobSpan span, int threads,
                  long long claimPairs, std::FILE* out, ProgressBar* progress) {
  OrderedWriter writer(plan, span, out, runner.separatesFamilies());
  WriterSink sink(writer);
  try {
    runShareOnThreads(plan, runner, {span}, threads, claimPairs, 0, sink, progress);
    writer.finish();
  } catch (...) {
    if (progress) progress->clear();
    throw;
  }
  if (progress) progress->clear();
}

}  // namespace pedtally
