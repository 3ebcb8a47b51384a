#include "thread_scheduler.h"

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

#include "console.h"
#include "result_rows.h"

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

class ThreadScheduler {
 public:
  ThreadScheduler(const PairPlan& plan, PairRunner& runner, int threads, long long claimPairs)
      : plan_(plan),
        runner_(runner),
        threads_(std::max(1, threads)),
        claimPairs_(claimPairs),
        windowPairs_((2 * threads_ + 1) * claimPairs),
        rows_(plan.jobs.size()),
        done_(plan.jobs.size(), 0) {}

  void run(std::FILE* out, ProgressBar* progress);

 private:
  void work();
  // Stops the run with the first failure of a worker; the writer rethrows it.
  void fail(std::exception_ptr failure);
  long long ahead(std::size_t end) const { return plan_.pairsIn(written_, end); }

  const PairPlan& plan_;
  PairRunner& runner_;
  const int threads_;
  const long long claimPairs_;   // pairs a worker takes at once, in whole jobs (at least one)
  const long long windowPairs_;  // how far ahead of the writer workers may go
  std::vector<std::string> rows_;  // per job, its rows until written
  std::vector<char> done_;         // per job, whether its rows are complete

  std::mutex mutex_;
  std::condition_variable jobDone_, windowMoved_;
  std::size_t nextJob_ = 0, written_ = 0;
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

void ThreadScheduler::work() {
  // Default-initialized, not value-initialized: the kernel reads only what
  // it has written, and zeroing all of it would make every page of a
  // worker's tens of megabytes resident, where a run of small calls touches
  // few.
  std::unique_ptr<PairRunner::Scratch> scratch;
  try {
    scratch.reset(new PairRunner::Scratch);
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  const std::size_t nJobs = plan_.jobs.size();
  for (;;) {
    std::size_t j, end;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      windowMoved_.wait(lock, [&] {
        return stop_ || nextJob_ >= nJobs || ahead(nextJob_) < windowPairs_;
      });
      if (stop_ || nextJob_ >= nJobs) return;
      // Consecutive jobs up to claimPairs_ pairs, within the window.
      j = nextJob_;
      long long pairs = plan_.jobs[j].count;
      end = j + 1;
      while (end < nJobs && pairs + plan_.jobs[end].count <= claimPairs_ &&
             ahead(end + 1) <= windowPairs_) {
        pairs += plan_.jobs[end].count;
        ++end;
      }
      nextJob_ = end;
    }
    try {
      runner_.run(j, end, *scratch, rows_.data());
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = j; k < end; ++k) done_[k] = 1;
    jobDone_.notify_all();
  }
}

void ThreadScheduler::run(std::FILE* out, ProgressBar* progress) {
  std::vector<std::thread> pool;
  const std::size_t nThreads = std::min<std::size_t>(static_cast<std::size_t>(threads_),
                                                     std::max<std::size_t>(1, plan_.jobs.size()));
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
    for (std::size_t k = 0; k < nThreads && !plan_.jobs.empty(); ++k) {
      try {
        pool.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (pool.empty()) throw;
        break;
      }
    }
    const std::size_t nFamilies = plan_.families();
    for (std::size_t f = 0; f < nFamilies; ++f) {
      say(" ---Family %4d out of %4d\n", static_cast<int>(f) + 1, static_cast<int>(nFamilies));
      for (std::size_t j = plan_.familyJobStart[f]; j < plan_.familyJobStart[f + 1]; ++j) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          jobDone_.wait(lock, [&] { return done_[j] || failure_ != nullptr; });
          if (failure_) std::rethrow_exception(failure_);
        }
        // Row by row, as the reference writes them, so that a full disk is
        // noticed at the same row.
        const std::string& rows = rows_[j];
        std::size_t at = 0;
        while (at < rows.size()) {
          const std::size_t end = rows.find('\n', at) + 1;
          putResult(out, rows.data() + at, end - at);
          at = end;
        }
        std::string().swap(rows_[j]);
        if (progress) progress->update(plan_.pairsBefore[j + 1]);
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
    if (progress) progress->clear();
    throw;
  }
  finish();
  if (progress) progress->clear();
}

}  // namespace

void runOnThreads(const PairPlan& plan, PairRunner& runner, int threads, long long claimPairs,
                  std::FILE* out, ProgressBar* progress) {
  ThreadScheduler(plan, runner, threads, claimPairs).run(out, progress);
}

}  // namespace pedtally
