// Fuzz target: the same run, on an input as parseRunInput (fuzz_support.h)
// reads it, through the pair-by-pair reference and through the engine on
// two threads, from the same starting files. Standard output, the exit
// status and the result file (or its absence) must be the same to the byte;
// any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "app/command_line.h"
#include "engine/engine.h"
#include "app/driver.h"

namespace {

std::optional<std::string> readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status;
  std::optional<std::string> output, result;
};

// One run with standard output going to a file of its own.
template <class Run>
Outcome capture(Run run) {
  std::remove("pedtally_out.csv");
  std::fflush(stdout);
  if (!std::freopen("run_stdout.txt", "w", stdout)) std::abort();
  const int status = run();
  std::fflush(stdout);
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return {status, readAll("run_stdout.txt"), readAll("pedtally_out.csv")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pedtally_fuzz::RunInput run;
  if (!pedtally_fuzz::prepareRun(data, size, run)) return 0;
  std::vector<char*> argv = run.argv();
  const int argc = static_cast<int>(argv.size()) - 1;
  const Outcome reference = capture([&] { return pedtally::runPedTally(argc, argv.data()); });
  const Outcome engine = capture([&] {
    // The classic form as the program reads it: its one refusal first.
    const pedtally::CommandLine line = pedtally::readClassicForm(argc, argv.data());
    if (line.action == pedtally::CommandLine::Action::kRefuse) {
      std::printf("%s\n", line.message.c_str());
      return 1;
    }
    pedtally::RunOptions options = line.options;
    options.threads = 2;
    pedtally::Engine evaluator;
    return pedtally::runDriver(options, evaluator);
  });
  if (reference.status != engine.status || reference.output != engine.output ||
      reference.result != engine.result) {
    std::fprintf(stderr, "engine and reference differ: status %d / %d, output %s, result %s\n",
                 reference.status, engine.status,
                 reference.output == engine.output ? "same" : "differs",
                 reference.result == engine.result ? "same" : "differs");
    std::abort();
  }
  return 0;
}
