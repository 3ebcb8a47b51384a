#include "mpi/mpi_scheduler.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "mpi/mpi_inputs.h"
#include "mpi/mpi_wait.h"
#include "engine/ordered_writer.h"
#include "engine/thread_scheduler.h"
#include "engine/tuning.h"

namespace pedtally {

namespace {

// The sizes of the blocks, groups and chunks: tuning.h says why they are so.
constexpr std::size_t kInFlight = EngineTuning::kMpiInFlight;
constexpr long long kBlocksPerProcess = EngineTuning::kMpiBlocksPerProcess;
constexpr long long kMaxBlockPairs = EngineTuning::kMpiMaxBlockPairs;
constexpr std::size_t kChunkBytes = EngineTuning::kMpiChunkBytes;

// The blocks of the span, the same on every process.
std::vector<JobSpan> blocksOf(const Schedule& s, int processes) {
  const long long pairs = s.outline.pairsIn(s.span.begin, s.span.end);
  const long long share = pairs / (kBlocksPerProcess * processes);
  const long long calls = std::max(1LL, (share + s.callPairs / 2) / s.callPairs);
  const long long blockPairs = std::min(calls * s.callPairs, std::max(kMaxBlockPairs, s.callPairs));
  // A whole number of blocks a process: blocks are of equal pairs, and a
  // process with one more than the others would finish last by a block.
  const long long wanted = (pairs + blockPairs - 1) / blockPairs;
  const long long rounds = std::max(1LL, (wanted + processes - 1) / processes);
  const auto n = std::min(static_cast<std::size_t>(rounds * processes), s.span.jobs());
  std::vector<JobSpan> blocks;
  blocks.reserve(n);
  for (std::size_t b = 0, begin = s.span.begin; b < n; ++b) {
    // Each block starts where the one before it ends.
    const std::size_t end = s.outline.slice(s.span, b, n).end;
    blocks.push_back({begin, end});
    begin = end;
  }
  return blocks;
}

// The blocks of `share` in groups of consecutive blocks of at most
// EngineTuning::mpiGroupJobs() jobs (or one larger block).
std::vector<std::vector<JobSpan>> groupsOf(const std::vector<JobSpan>& share) {
  std::vector<std::vector<JobSpan>> groups;
  const std::size_t most = EngineTuning::mpiGroupJobs();
  std::size_t jobs = 0;
  for (const JobSpan& b : share) {
    if (groups.empty() || jobs + b.jobs() > most) {
      groups.emplace_back();
      jobs = 0;
    }
    groups.back().push_back(b);
    jobs += b.jobs();
  }
  return groups;
}

// The jobs of one group numbered as its own plan numbers them, handed on in
// the numbers of the whole plan.
class GroupSink : public JobSink {
 public:
  GroupSink(JobSink& target, const std::vector<JobSpan>& blocks) : target_(target), blocks_(blocks) {}

  // The group's blocks as spans of its own plan.
  std::vector<JobSpan> localSpans() const {
    std::vector<JobSpan> spans;
    std::size_t at = 0;
    for (const JobSpan& b : blocks_) {
      spans.push_back({at, at + b.jobs()});
      at += b.jobs();
    }
    return spans;
  }
  void before(std::size_t job) override { target_.before(wholeJob(job)); }
  void take(std::size_t job, std::string& rows) override { target_.take(wholeJob(job), rows); }

 private:
  // Jobs come in order: the block of `job` is the current one or a later.
  std::size_t wholeJob(std::size_t job) {
    while (job >= localStart_ + blocks_[block_].jobs()) localStart_ += blocks_[block_++].jobs();
    return blocks_[block_].begin + (job - localStart_);
  }
  JobSink& target_;
  const std::vector<JobSpan>& blocks_;
  std::size_t block_ = 0, localStart_ = 0;
};

// Runs this process's blocks, group by group, handing their rows to `sink`
// in the whole plan's numbers (and counting their pairs on s.progress).
void runShare(const Schedule& s, const std::vector<JobSpan>& share, long long window, JobSink& sink) {
  for (const std::vector<JobSpan>& group : groupsOf(share)) {
    const PairPlan plan = s.outline.planOf(group);
    const std::unique_ptr<PairRunner> runner = s.runnerFor(plan);
    GroupSink groupSink(sink, group);
    runShareOnThreads(plan, *runner, groupSink.localSpans(), s.threads, s.claimPairs, window, groupSink,
                      s.progress);
    s.runner.addCounts(runner->counts());
  }
}

// Process 0's rows: its own blocks from its workers, the others' received
// in walk order before them, all through one ordered writer over the
// pieces of the span. The progress bar counts its own workers' pairs as
// they go and each other block's as it is received.
class GatherSink : public JobSink {
 public:
  GatherSink(const Schedule& s, const std::vector<JobSpan>& blocks, MPI_Comm comm, int size)
      : pieces_(s.outline.piecesOf(s.span, blocks)),
        writer_(pieces_.plan, pieces_.written, s.out, s.runner.separatesFamilies()),
        outline_(s.outline),
        progress_(s.progress),
        blocks_(blocks),
        comm_(comm),
        size_(size) {}

  void before(std::size_t job) override {
    receiveBefore(job);
    writer_.before(pieceOf(job));
  }
  void take(std::size_t job, std::string& rows) override { writer_.write(pieceOf(job), rows); }
  void finish(std::size_t spanEnd) {
    receiveBefore(spanEnd);
    writer_.finish();
  }

 private:
  // The writer's job of `job`: jobs come in order.
  std::size_t pieceOf(std::size_t job) {
    while (pieces_.pieceStart[piece_ + 1] <= job) ++piece_;
    return pieces_.written.begin + piece_;
  }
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
      const std::size_t piece = pieceOf(block.begin + k);
      writer_.before(piece);
      writer_.write(piece, std::string_view(buffer_.data() + at, length));
      at += length;
    }
    if (progress_) progress_->add(outline_.pairsIn(block.begin, block.end));
  }

  const PlanOutline::Pieces pieces_;
  OrderedWriter writer_;
  const PlanOutline& outline_;
  ProgressBar* progress_;
  const std::vector<JobSpan>& blocks_;
  MPI_Comm comm_;
  int size_;
  std::size_t next_ = 0;   // the first block not yet written
  std::size_t piece_ = 0;  // the piece of the last job written, from the span's first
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

// The first word of the broadcast of the inputs: whether process 0 loaded
// them, the bytes of the image's head and of the whole image.
struct InputsHeader {
  std::uint64_t loaded = 0, headBytes = 0, size = 0;
};

}  // namespace

MpiScheduler::MpiScheduler(MPI_Comm comm) : comm_(comm) {
  check(MPI_Comm_set_errhandler(comm_, MPI_ERRORS_RETURN), "error handler");
  check(MPI_Comm_rank(comm_, &rank_), "rank");
  check(MPI_Comm_size(comm_, &size_), "size");
}

void MpiScheduler::chooseLoading(Loading mine) {
  int chosen = mine == Loading::kEvery ? 1 : 0;
  MPI_Request request;
  check(MPI_Ibcast(&chosen, 1, MPI_INT, 0, comm_, &request), "broadcast");
  waitRequest(comm_, size_, false, "starting", request);
  loading_ = chosen == 1 ? Loading::kEvery : Loading::kBroadcast;
  if (size_ == 1) loading_ = Loading::kEvery;
}

void MpiScheduler::sendInputs(const MarkerMap& map, const GenotypeStore& store,
                              const std::vector<std::string>& idColumns) {
  const InputsImage image(map, store, idColumns);
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(image.size(), kChunkBytes)));
  InputsHeader header{1, image.headBytes(), image.size()};
  MPI_Request request;
  check(MPI_Ibcast(&header, sizeof header, MPI_BYTE, 0, comm_, &request), "broadcast");
  inputsShared_ = true;
  waitRequest(comm_, size_, false, "sending the inputs", request);
  for (std::uint64_t at = 0; at < image.size(); at += chunk.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), image.size() - at));
    image.copy(at, n, chunk.data());
    check(MPI_Ibcast(chunk.data(), static_cast<int>(n), MPI_BYTE, 0, comm_, &request), "broadcast");
    waitRequest(comm_, size_, false, "sending the inputs", request, std::chrono::microseconds(0));
  }
}

bool MpiScheduler::receiveInputs(MarkerMap& map, GenotypeStore& store,
                                 std::vector<std::string>& idColumns) {
  InputsHeader header;
  MPI_Request request;
  check(MPI_Ibcast(&header, sizeof header, MPI_BYTE, 0, comm_, &request), "broadcast");
  // Process 0 may take minutes to load.
  waitRequest(comm_, size_, false, "waiting for the inputs", request);
  if (header.loaded == 0) {
    over_ = true;
    return false;
  }
  inputsShared_ = true;
  // Without room for one chunk this process cannot even take its part in
  // the broadcast, and only ending the job keeps the others from waiting.
  std::vector<char> chunk;
  try {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(header.size, kChunkBytes)));
  } catch (const std::bad_alloc&) {
    MPI_Abort(comm_, 1);
  }
  // Any other failure still takes every chunk, which process 0 sends
  // regardless, and shows in agree.
  std::exception_ptr failure;
  std::unique_ptr<InputsBuilder> builder;
  try {
    builder = std::make_unique<InputsBuilder>(map, store, idColumns, header.headBytes, header.size);
  } catch (...) {
    failure = std::current_exception();
  }
  for (std::uint64_t at = 0; at < header.size; at += chunk.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), header.size - at));
    check(MPI_Ibcast(chunk.data(), static_cast<int>(n), MPI_BYTE, 0, comm_, &request), "broadcast");
    waitRequest(comm_, size_, false, "receiving the inputs", request, std::chrono::microseconds(0));
    if (failure) continue;
    try {
      builder->take(chunk.data(), n);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    if (!failure) builder->finish();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

bool MpiScheduler::agree(bool ready, const std::string& why) {
  agreed_ = true;
  // The lowest process that is not ready, or size_ when all are.
  int mine = ready ? size_ : rank_, first = size_;
  MPI_Request request;
  check(MPI_Iallreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm_, &request), "reduce");
  // Failure messages are not looked for here: they come only after the
  // walk has started.
  waitRequest(comm_, size_, false, "loading the inputs", request);
  if (first == size_) {
    walking_ = true;
    return true;
  }
  over_ = true;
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

void MpiScheduler::stopBeforeWalk(const std::string& why) {
  if (over_ || walking_) return;
  if (loading_ == Loading::kBroadcast && !inputsShared_ && size_ > 1) {
    // Only process 0 can stop here: the others wait for its inputs.
    InputsHeader header;
    MPI_Request request;
    check(MPI_Ibcast(&header, sizeof header, MPI_BYTE, 0, comm_, &request), "broadcast");
    waitRequest(comm_, size_, false, "stopping", request);
    over_ = true;
    return;
  }
  if (!agreed_) agree(false, why);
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
    largest = std::max(largest, s.outline.pairsIn(blocks[b].begin, blocks[b].end));
    if (b % static_cast<std::size_t>(size_) == static_cast<std::size_t>(rank_) && blocks[b].jobs() > 0) {
      share.push_back(blocks[b]);
    }
  }
  // Process 0's writer waits for the others' blocks between its own: its
  // workers go on with the next of its own meanwhile.
  const long long window = std::max((2LL * std::max(1, s.threads) + 1) * s.claimPairs, 2 * largest);
  if (rank_ == 0) {
    try {
      GatherSink sink(s, blocks, comm_, size_);
      runShare(s, share, window, sink);
      sink.finish(s.span.end);
    } catch (...) {
      if (s.progress) s.progress->clear();
      throw;
    }
    if (s.progress) s.progress->clear();
    gatherCounts(s.runner);
    return;
  }
  SendSink sink(comm_, size_, share);
  try {
    runShare(s, share, window, sink);
    sink.flush();
  } catch (...) {
    const std::string text = describeFailure(std::current_exception());
    MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, 0, kFailTag, comm_);
    throw;
  }
  gatherCounts(s.runner);
}

void MpiScheduler::gatherCounts(PairRunner& runner) {
  const auto mine = runner.counts().flat();
  std::array<long long, RunCounts::kFlat> sum{};
  MPI_Request request;
  check(MPI_Ireduce(mine.data(), sum.data(), static_cast<int>(mine.size()), MPI_LONG_LONG, MPI_SUM, 0,
                    comm_, &request),
        "reduce");
  waitRequest(comm_, size_, false, "gathering the counts", request);
  if (rank_ != 0) return;
  for (std::size_t k = 0; k < sum.size(); ++k) sum[k] -= mine[k];
  RunCounts others;
  others.add(sum);
  runner.addCounts(others);
}

}  // namespace pedtally
