#include "mpi_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "ordered_writer.h"
#include "thread_scheduler.h"

namespace pedtally {

namespace {

constexpr int kRowsTag = 1;  // a block's rows, to process 0
constexpr int kFailTag = 2;  // a process's failure message, to process 0
// Blocks a process may have sent that process 0 has not yet received: one
// being received while the next is computed.
constexpr std::size_t kInFlight = 2;
// Blocks of whole kernel calls (the tiles of a call are shared by more
// batches the more first members it holds), some 16 a process, so that the
// last round of blocks costs the processes little waiting for each other,
// and at most 2^18 pairs (some 20 MB of rows).
constexpr long long kBlocksPerProcess = 16;
constexpr long long kMaxBlockPairs = 1LL << 18;
// No word for an hour: a block takes minutes on one thread at most, and
// loading the largest inputs minutes.
constexpr double kStallSeconds = 3600;

struct MpiFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void check(int rc, const char* what) {
  if (rc == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int n = 0;
  MPI_Error_string(rc, text, &n);
  throw MpiFailure(std::string("MPI ") + what + " failed: " + std::string(text, static_cast<std::size_t>(n)));
}

std::string processName(int rank, int size) {
  return "process " + std::to_string(rank) + " of " + std::to_string(size);
}

// Polls `ready` until it is true, sleeping a little longer each time up to a
// millisecond; with `watchFailures` (process 0 during the walk) another
// process's failure message ends the wait.
template <class Ready>
void waitFor(MPI_Comm comm, int size, bool watchFailures, const char* what, Ready ready) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::chrono::microseconds pause(10);
  while (!ready()) {
    if (watchFailures) {
      int flag = 0;
      MPI_Status status;
      check(MPI_Iprobe(MPI_ANY_SOURCE, kFailTag, comm, &flag, &status), "probe");
      if (flag) {
        int n = 0;
        check(MPI_Get_count(&status, MPI_CHAR, &n), "count");
        std::string text(static_cast<std::size_t>(n), '\0');
        check(MPI_Recv(text.data(), n, MPI_CHAR, status.MPI_SOURCE, kFailTag, comm, MPI_STATUS_IGNORE),
              "receive");
        throw MpiFailure(processName(status.MPI_SOURCE, size) + ": " + text);
      }
    }
    if (std::chrono::duration<double>(Clock::now() - start).count() > kStallSeconds) {
      throw MpiFailure(std::string("no word from the other processes in an hour: ") + what);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

void waitRequest(MPI_Comm comm, int size, bool watchFailures, const char* what, MPI_Request& request) {
  waitFor(comm, size, watchFailures, what, [&] {
    int done = 0;
    check(MPI_Test(&request, &done, MPI_STATUS_IGNORE), "test");
    return done != 0;
  });
}

// The blocks of the span, the same on every process.
std::vector<JobSpan> blocksOf(const Schedule& s, int processes) {
  const long long pairs = s.plan.pairsIn(s.span.begin, s.span.end);
  const long long share = pairs / (kBlocksPerProcess * processes);
  const long long calls = std::max(1LL, (share + s.callPairs / 2) / s.callPairs);
  const long long blockPairs = std::min(calls * s.callPairs, std::max(kMaxBlockPairs, s.callPairs));
  const long long wanted = std::max<long long>(processes, (pairs + blockPairs - 1) / blockPairs);
  const auto n = std::min(static_cast<std::size_t>(wanted), s.span.jobs());
  std::vector<JobSpan> blocks;
  blocks.reserve(n);
  for (std::size_t b = 0; b < n; ++b) blocks.push_back(sliceJobs(s.plan, s.span, b, n));
  return blocks;
}

// Process 0's rows: its own blocks from its workers, the others' received
// in walk order before them, all through one ordered writer.
class GatherSink : public JobSink {
 public:
  GatherSink(const Schedule& s, const std::vector<JobSpan>& blocks, MPI_Comm comm, int size)
      : writer_(s.plan, s.span, s.out, s.progress), blocks_(blocks), comm_(comm), size_(size) {}

  void before(std::size_t job) override {
    receiveBefore(job);
    writer_.before(job);
  }
  void take(std::size_t job, std::string& rows) override { writer_.write(job, rows); }
  void finish(std::size_t spanEnd) {
    receiveBefore(spanEnd);
    writer_.finish();
  }

 private:
  // Writes the other processes' blocks that end at or before `job`.
  void receiveBefore(std::size_t job) {
    for (; next_ < blocks_.size() && blocks_[next_].end <= job; ++next_) {
      const int owner = static_cast<int>(next_ % static_cast<std::size_t>(size_));
      if (owner != 0 && blocks_[next_].jobs() > 0) receive(blocks_[next_], owner);
    }
  }
  void receive(JobSpan block, int owner) {
    MPI_Message message;
    MPI_Status status;
    waitFor(comm_, size_, true, "gathering the rows", [&] {
      int flag = 0;
      check(MPI_Improbe(owner, kRowsTag, comm_, &flag, &message, &status), "probe");
      return flag != 0;
    });
    int n = 0;
    check(MPI_Get_count(&status, MPI_BYTE, &n), "count");
    buffer_.resize(static_cast<std::size_t>(n));
    check(MPI_Mrecv(buffer_.data(), n, MPI_BYTE, &message, MPI_STATUS_IGNORE), "receive");
    // The jobs' row lengths, then their rows.
    const std::size_t head = block.jobs() * sizeof(std::uint64_t);
    if (buffer_.size() < head) throw MpiFailure(processName(owner, size_) + " sent a short block");
    std::size_t at = head;
    for (std::size_t k = 0; k < block.jobs(); ++k) {
      std::uint64_t length;
      std::memcpy(&length, buffer_.data() + k * sizeof length, sizeof length);
      if (length > buffer_.size() - at) throw MpiFailure(processName(owner, size_) + " sent a short block");
      writer_.before(block.begin + k);
      writer_.write(block.begin + k, std::string_view(buffer_.data() + at, length));
      at += length;
    }
  }

  OrderedWriter writer_;
  const std::vector<JobSpan>& blocks_;
  MPI_Comm comm_;
  int size_;
  std::size_t next_ = 0;  // the first block not yet written
  std::vector<char> buffer_;
};

// Another process's rows: each block of its share, once complete, sent to
// process 0.
class SendSink : public JobSink {
 public:
  SendSink(MPI_Comm comm, int size, const std::vector<JobSpan>& share)
      : comm_(comm), size_(size), share_(share) {}
  ~SendSink() override {
    // Only after a failure, as the job ends: MPI may still read what a
    // pending send holds, so it is kept to the end of the process.
    static std::deque<Sent> abandoned;
    for (Sent& s : sent_) {
      MPI_Request_free(&s.request);
      abandoned.push_back(std::move(s));
    }
  }

  void before(std::size_t job) override {
    if (next_ < share_.size() && job == share_[next_].begin) {
      block_ = share_[next_++];
      lengths_.clear();
      rows_.clear();
    }
  }
  void take(std::size_t job, std::string& rows) override {
    lengths_.push_back(rows.size());
    rows_.append(rows);
    if (job + 1 == block_.end) send();
  }
  void flush() {
    while (!sent_.empty()) retireOldest();
  }

 private:
  struct Sent {
    std::vector<char> bytes;
    MPI_Request request;
  };
  void send() {
    while (sent_.size() >= kInFlight) retireOldest();
    Sent s;
    const std::size_t head = lengths_.size() * sizeof(std::uint64_t);
    s.bytes.resize(head + rows_.size());
    std::memcpy(s.bytes.data(), lengths_.data(), head);
    std::memcpy(s.bytes.data() + head, rows_.data(), rows_.size());
    if (s.bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw MpiFailure("a block of rows over 2 GB");
    check(MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, 0, kRowsTag, comm_,
                    &s.request),
          "send");
    sent_.push_back(std::move(s));
  }
  void retireOldest() {
    waitRequest(comm_, size_, false, "sending the rows", sent_.front().request);
    sent_.pop_front();
  }

  MPI_Comm comm_;
  int size_;
  const std::vector<JobSpan>& share_;
  std::size_t next_ = 0;  // the next block of the share
  JobSpan block_;
  std::vector<std::uint64_t> lengths_;
  std::string rows_;
  std::deque<Sent> sent_;
};

// What a failed walk says, for process 0's message.
std::string describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "failed";
  }
}

}  // namespace

MpiScheduler::MpiScheduler(MPI_Comm comm) : comm_(comm) {
  check(MPI_Comm_set_errhandler(comm_, MPI_ERRORS_RETURN), "error handler");
  check(MPI_Comm_rank(comm_, &rank_), "rank");
  check(MPI_Comm_size(comm_, &size_), "size");
}

bool MpiScheduler::agree(bool loaded, const std::string& why) {
  agreed_ = true;
  // The lowest process that did not load, or size_ when all did.
  int mine = loaded ? size_ : rank_, first = size_;
  MPI_Request request;
  check(MPI_Iallreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm_, &request), "reduce");
  // Failure messages are not looked for here: they come only after the
  // walk has started.
  waitRequest(comm_, size_, false, "loading the inputs", request);
  if (first == size_) {
    walking_ = true;
    return true;
  }
  if (first == rank_ && rank_ != 0) {
    const std::string text = why.empty() ? std::string("cannot load the inputs") : why;
    check(MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, kFailTag, comm_), "send");
  } else if (rank_ == 0 && first != 0) {
    MPI_Status status;
    int flag = 0;
    waitFor(comm_, size_, false, "waiting for a message", [&] {
      check(MPI_Iprobe(first, kFailTag, comm_, &flag, &status), "probe");
      return flag != 0;
    });
    int n = 0;
    check(MPI_Get_count(&status, MPI_CHAR, &n), "count");
    std::string text(static_cast<std::size_t>(n), '\0');
    check(MPI_Recv(text.data(), n, MPI_CHAR, first, kFailTag, comm_, MPI_STATUS_IGNORE), "receive");
    failure_ = processName(first, size_) + ": " + text;
  }
  return false;
}

void MpiScheduler::run(const Schedule& s) {
  if (size_ == 1) {
    runOnThreads(s.plan, s.runner, s.span, s.threads, s.claimPairs, s.out, s.progress);
    return;
  }
  const std::vector<JobSpan> blocks = blocksOf(s, size_);
  std::vector<JobSpan> share;
  long long largest = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    largest = std::max(largest, s.plan.pairsIn(blocks[b].begin, blocks[b].end));
    if (b % static_cast<std::size_t>(size_) == static_cast<std::size_t>(rank_) && blocks[b].jobs() > 0) {
      share.push_back(blocks[b]);
    }
  }
  // Process 0's writer waits for the others' blocks between its own: its
  // workers go on with the next of its own meanwhile.
  const long long window = std::max((2LL * std::max(1, s.threads) + 1) * s.claimPairs, 2 * largest);
  if (rank_ == 0) {
    GatherSink sink(s, blocks, comm_, size_);
    try {
      runShareOnThreads(s.plan, s.runner, share, s.threads, s.claimPairs, window, sink);
      sink.finish(s.span.end);
    } catch (...) {
      if (s.progress) s.progress->clear();
      throw;
    }
    if (s.progress) s.progress->clear();
    return;
  }
  SendSink sink(comm_, size_, share);
  try {
    runShareOnThreads(s.plan, s.runner, share, s.threads, s.claimPairs, window, sink);
    sink.flush();
  } catch (...) {
    const std::string text = describe(std::current_exception());
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, kFailTag, comm_);
    throw;
  }
}

}  // namespace pedtally
