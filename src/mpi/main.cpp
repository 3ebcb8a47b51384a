// pedtally-mpi: pedtally's run over the processes of an MPI job. Every
// process reads the command line and loads the inputs; process 0 alone
// prints and writes the result file, through the same driver as pedtally,
// so that `mpirun -np K pedtally-mpi ARGS` gives the bytes of `pedtally
// ARGS`.
#include <mpi.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "command_line.h"
#include "engine/engine.h"
#include "engine/mpi_scheduler.h"
#include "pedtally_main.h"

namespace {

// The engine with its schedule spread over the job's processes.
class MpiEngine : public pedtally::Engine {
 public:
  explicit MpiEngine(pedtally::MpiScheduler& mpi) : mpi_(mpi) {}

 protected:
  void schedule(const pedtally::Schedule& s) override {
    if (!mpi_.agree(true)) {
      throw std::runtime_error(mpi_.failure().empty() ? "another process cannot load the inputs"
                                                      : mpi_.failure());
    }
    mpi_.run(s);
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

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    std::printf("pedtally-mpi: cannot start MPI\n");
    return 1;
  }
  int status = 1;
  try {
    pedtally::MpiScheduler mpi(MPI_COMM_WORLD);
    const bool first = mpi.rank() == 0;
    pedtally::CommandLine line =
        pedtally::readCommandLine(argc, argv, first && isatty(STDERR_FILENO) == 1);
    switch (line.action) {
      case pedtally::CommandLine::Action::kHelp:
        if (first) std::fputs(pedtally::usage().c_str(), stdout);
        status = 0;
        break;
      case pedtally::CommandLine::Action::kVersion:
        if (first) std::printf("%s\n", pedtally::versionLine().c_str());
        status = 0;
        break;
      case pedtally::CommandLine::Action::kRefuse:
        if (first) std::printf("%s\n", line.message.c_str());
        status = 1;
        break;
      case pedtally::CommandLine::Action::kRun: {
        std::FILE* quiet = nullptr;
        if (!first) {
          quiet = quietStdout();
          // The same walk, with nothing written: the non-regular file is
          // written in place.
          line.options.outPath = "/dev/null";
        }
        MpiEngine engine(mpi);
        status = pedtally::runDriver(line.options, engine);
        if (!mpi.agreed()) {
          // This process stopped before the walk: the others must not start.
          mpi.agree(false, lastLine(quiet));
        } else if (status != 0 && mpi.walking()) {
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
    std::printf("pedtally-mpi: %s\n", e.what());
    std::fflush(stdout);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  std::fflush(stdout);
  MPI_Finalize();
  return status;
}
