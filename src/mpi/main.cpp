// pedtally-mpi: pedtally's run over the processes of an MPI job. Every
// process reads the command line; process 0 loads the inputs and broadcasts
// them (or every process loads them, under PEDTALLY_MPI_LOAD=every), prints
// and writes the result file, through the same driver as pedtally, so that
// `mpirun -np K pedtally-mpi ARGS` gives the bytes of `pedtally ARGS`.
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "app/command_line.h"
#include "files/console.h"
#include "engine/engine.h"
#include "mpi/mpi_scheduler.h"
#include "mpi/mpi_screen.h"
#include "mpi/mpi_wait.h"
#include "engine/tuning.h"
#include "app/driver.h"
#include "files/version.h"
#include "app/plink_binary_run.h"

namespace {

// The engine with its inputs, its screen and its schedule spread over the
// job's processes.
class MpiEngine : public pedtally::Engine {
 public:
  explicit MpiEngine(pedtally::MpiScheduler& mpi) : mpi_(mpi) {}

  // The other processes would walk without the clusters, which the inputs
  // they are sent do not hold yet: such a run is refused before it starts.
  void prepare(const pedtally::RunOptions& options) override {
    if (!options.clustersFile.empty()) {
      pedtally::fatalLine("pedtally-mpi: frequencies per cluster (" +
                          (options.bfile.empty() ? options.clustersFile : std::string("--within")) +
                          ") are not taken over processes yet; run pedtally");
    }
    Engine::prepare(options);
  }

 protected:
  void loaded(pedtally::MarkerMap& map, pedtally::GenotypeStore& store,
              std::vector<std::string>& idColumns) override {
    if (mpi_.loading() != pedtally::MpiScheduler::Loading::kBroadcast) return;
    if (mpi_.rank() == 0) {
      mpi_.sendInputs(map, store, idColumns);
    } else if (!mpi_.receiveInputs(map, store, idColumns)) {
      // Process 0 has printed why.
      throw pedtally::FatalError{};
    }
  }
  bool makesJobs() const override { return mpi_.size() > 1; }
  pedtally::PairPlan planScreened(const pedtally::GenotypeStore& store, double threshold,
                                  long long pairsPerJob, int threads,
                                  pedtally::ScreenStats& stats) override {
    if (mpi_.size() == 1) return Engine::planScreened(store, threshold, pairsPerJob, threads, stats);
    return pedtally::planScreenedOnProcesses(mpi_.comm(), store, threshold, pairsPerJob, threads, stats);
  }
  void schedule(const pedtally::Schedule& s) override {
    if (!mpi_.agree(true)) {
      throw std::runtime_error(mpi_.failure().empty() ? "another process cannot load the inputs"
                                                      : mpi_.failure());
    }
    mpi_.run(s);
  }

 public:
  // Every process holds the whole store and the tables; process 0 alone
  // checks and prints.
  std::vector<std::string> calibrationLines(const pedtally::RunOptions& options) override {
    if (mpi_.rank() != 0) return {};
    return Engine::calibrationLines(options);
  }

 private:
  pedtally::MpiScheduler& mpi_;
};

// The other processes print into a file of their own that nobody reads,
// but for the message that ends a run, which process 0 shows.
std::FILE* quietStdout() {
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  if (sink) ::dup2(::fileno(sink), STDOUT_FILENO);
  return sink;
}

// The last line this process printed.
std::string lastLine(std::FILE* sink) {
  std::fflush(stdout);
  if (!sink) return std::string();
  std::string text;
  char chunk[4096];
  std::size_t n;
  std::rewind(sink);
  while ((n = std::fread(chunk, 1, sizeof chunk, sink)) > 0) text.append(chunk, n);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// A process other than 0 under the broadcast: the walk on the inputs it
// receives, nothing written. Its status, with its message printed.
int walkReceived(const pedtally::RunOptions& options, MpiEngine& engine) {
  std::FILE* nowhere = std::fopen("/dev/null", "w");
  if (!nowhere) {
    std::printf("cannot open /dev/null: %s\n", std::strerror(errno));
    return 1;
  }
  int status = 0;
  try {
    engine.walk(options, nowhere);
  } catch (const pedtally::FatalError& e) {
    status = e.status;
  } catch (...) {
    std::printf("%s\n", pedtally::describeFailure(std::current_exception()).c_str());
    status = 1;
  }
  std::fclose(nowhere);
  return status;
}

// A process other than 0 loading for itself: pedtally's run with nothing
// written where pedtally writes. --bfile writes its key and report beside
// the result file, so those go to a directory of the process's own.
int runLoading(pedtally::RunOptions options, MpiEngine& engine) {
  // Process 0 writes the summary, with the whole job's counts.
  options.runSummary = false;
  std::filesystem::path own;
  if (options.bfile.empty()) {
    // The same walk, with nothing written: the non-regular file is written
    // in place.
    options.outPath = "/dev/null";
  } else {
    std::string dir = (std::filesystem::temp_directory_path() / "pedtally-mpi-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
      std::printf("cannot make a directory in %s: %s\n",
                  std::filesystem::temp_directory_path().c_str(), std::strerror(errno));
      return 1;
    }
    own = dir;
    // The key that process 0's run writes is this run's own too.
    if (pedtally::PlinkBinaryRun::namesOwnKey(options)) options.idsFile = (own / "pedtally_ids.csv").string();
    options.outPath = (own / "pedtally_out.csv").string();
  }
  const int status = pedtally::runDriver(options, engine);
  std::error_code ignored;
  if (!own.empty()) std::filesystem::remove_all(own, ignored);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Until the command line is read, every process shows its failure.
  pedtally::mirrorFailures(true);
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    pedtally::sayFailure("pedtally-mpi: cannot start MPI\n");
    std::fflush(stdout);
    return 1;
  }
  int status = 1;
  try {
    pedtally::MpiScheduler mpi(MPI_COMM_WORLD);
    const bool first = mpi.rank() == 0;
    mpi.chooseLoading(pedtally::EngineTuning::mpiEveryProcessLoads()
                          ? pedtally::MpiScheduler::Loading::kEvery
                          : pedtally::MpiScheduler::Loading::kBroadcast);
    pedtally::CommandLine line =
        pedtally::readCommandLine(argc, argv, first && isatty(STDERR_FILENO) == 1);
    // Process 0 shows the job's failures, the others' reach it, and it
    // alone draws the progress bar.
    pedtally::mirrorFailures(first && line.modern);
    if (!first) line.options.progress = false;
    switch (line.action) {
      case pedtally::CommandLine::Action::kHelp:
        if (first) std::fputs(pedtally::usage().c_str(), stdout);
        status = 0;
        break;
      case pedtally::CommandLine::Action::kVersion:
        if (first) std::printf("%s\n", pedtally::versionLine("pedtally-mpi").c_str());
        status = 0;
        break;
      case pedtally::CommandLine::Action::kRefuse:
        if (first) pedtally::sayFailure("%s\n", line.message.c_str());
        status = 1;
        break;
      case pedtally::CommandLine::Action::kRun: {
        if (first && !line.warning.empty()) std::fprintf(stderr, "%s\n", line.warning.c_str());
        std::FILE* quiet = first ? nullptr : quietStdout();
        MpiEngine engine(mpi);
        if (first) {
          status = pedtally::runDriver(line.options, engine);
        } else if (mpi.loading() == pedtally::MpiScheduler::Loading::kBroadcast) {
          status = walkReceived(line.options, engine);
        } else {
          status = runLoading(line.options, engine);
        }
        if (status != 0 && !mpi.walking()) {
          // This process stopped before the walk: the others must not start.
          mpi.stopBeforeWalk(lastLine(quiet));
        } else if (status != 0) {
          // Process 0 has printed the message and left the earlier result;
          // the others may be waiting for it.
          if (first) MPI_Abort(MPI_COMM_WORLD, status);
          std::this_thread::sleep_for(std::chrono::seconds(60));
          MPI_Abort(MPI_COMM_WORLD, status);
        }
        break;
      }
    }
  } catch (const std::exception& e) {
    // An MPI call that failed outside the walk.
    pedtally::sayFailure("pedtally-mpi: %s\n", e.what());
    std::fflush(stdout);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  std::fflush(stdout);
  MPI_Finalize();
  return status;
}
