#include "app/driver.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "files/atomic_output.h"
#include "files/result_rows.h"
#include "app/command_line.h"
#include "files/console.h"
#include "app/plink_binary_run.h"
#include "app/version.h"
#include "reference/reference_evaluator.h"

namespace pedtally {

namespace {

// The one message of a walk that could not be completed: out of memory, or
// no thread could be started.
void failedWalk(std::exception_ptr failure) {
  endOpenLine();
  try {
    std::rethrow_exception(failure);
  } catch (const std::system_error& e) {
    say("Cannot start the threads to compare the pairs: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    say("Cannot allocate memory to compare the pairs\n");
  } catch (const std::length_error&) {
    say("Cannot allocate memory to compare the pairs\n");
  } catch (const std::exception& e) {
    say("Cannot compare the pairs: %s\n", e.what());
  } catch (...) {
    say("Cannot compare the pairs\n");
  }
}

}  // namespace

int runDriver(const RunOptions& options, PairEvaluator& evaluator) {
  // The run holds the doubled rate; the settings line shows half of it.
  const double err = options.doubledErrorRate();
  // The progress lines name the files; the loaders' messages give their
  // paths (the same in the classic form).
  const char* mapFile = options.mapFile.c_str();
  const char* genFile = options.genFile.c_str();
  const char* outFile = options.outFile.c_str();
  const std::string outPath = options.resultPath();

  // --bfile: the conversion comes first and says what it did; its errors
  // are pedtally-prep's, before anything is written.
  std::unique_ptr<PlinkBinaryRun> bfile;
  if (!options.bfile.empty()) {
    try {
      bfile = std::make_unique<PlinkBinaryRun>(options);
    } catch (const std::bad_alloc&) {
      say("pedtally: cannot allocate memory to convert the input\n");
      std::fflush(stdout);
      return 1;
    } catch (const std::exception& e) {
      // Like every loader's message, on standard output.
      say("pedtally: %s\n", e.what());
      std::fflush(stdout);
      return 1;
    }
    std::fputs(bfile->printed().c_str(), stdout);
  }
  const std::string mapPath = bfile ? bfile->mapSource() : options.mapPath();
  const std::string genPath = options.genPath();

  AtomicOutput result;
  try {
    say("-----------------------\n");
    say("    PedTally\n");
    say("    Version %s\n", kVersion);
    say("    24 August 2000\n");
    say("    Morvane\n");
    say("-----------------------\n");

    evaluator.setThreads(options.threads);
    say(" -Loading marker/map information from %s\n", mapFile);
    evaluator.loadMap(mapPath.c_str());
    say(" -Loading genotype information from %s\n", genFile);
    if (bfile) {
      evaluator.loadGenotypeFeed(*bfile);
    } else {
      evaluator.loadGenotypeFile(genPath.c_str());
    }
    evaluator.prepare(options);

    say(" -Calculating probabilities and writing to %s\n", outFile);
    say(" ---Using err = %lf\n", err * 0.5);
    say(options.allPairs ? " ---Comparing all pairs\n" : " ---Comparing pairs within families\n");

    if (!result.open(outPath)) fatal("Cannot write to %s\n", outPath.c_str());
    // The header opens the first part of a run cut by --part.
    if (options.part.index == 1) writeResultHeader(result.stream());
    evaluator.walk(options, result.stream());
    if (!result.commit()) throw WriteError{};
    if (bfile) {
      const std::string failed = bfile->writeKeyAndReport();
      if (!failed.empty()) fatal("Cannot write to %s\n", failed.c_str());
    }
    say(" -Freeing memory\n\n");
  } catch (const FatalError& e) {
    std::fflush(stdout);
    return e.status;
  } catch (const WriteError&) {
    result.abandon();
    say("Cannot write to %s\n", outPath.c_str());
    std::fflush(stdout);
    return 1;
  } catch (...) {
    // Only the engine allocates or starts threads while it walks the pairs
    // (its tables, its workers' scratch, its rows waiting to be written);
    // the readers report their own allocation failures.
    result.abandon();
    failedWalk(std::current_exception());
    std::fflush(stdout);
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

int runPedTally(int argc, char** argv) {
  ReferenceEvaluator reference;
  return runDriver(readClassicCommandLine(argc, argv), reference);
}

}  // namespace pedtally
