#include "app/driver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/plink_binary_run.h"
#include "app/run_summary.h"
#include "app/version.h"
#include "engine/memory_limit.h"
#include "files/atomic_output.h"
#include "files/console.h"
#include "files/file_set.h"
#include "files/path_identity.h"
#include "files/result_rows.h"
#include "files/result_table.h"
#include "prep/clusters.h"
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
    sayFailure("Cannot start the threads to compare the pairs: %s\n", e.what());
  } catch (const std::bad_alloc& e) {
    sayFailure("Cannot allocate memory to compare the pairs%s\n", allocationDetail(e).c_str());
  } catch (const std::length_error&) {
    sayFailure("Cannot allocate memory to compare the pairs\n");
  } catch (const std::exception& e) {
    sayFailure("Cannot compare the pairs: %s\n", e.what());
  } catch (...) {
    sayFailure("Cannot compare the pairs\n");
  }
}

// The result that could not be written: the message stays the classic
// one on standard output, and the system's reason, where there is one,
// follows on standard error.
void cannotWrite(const std::string& path, const std::string& reason) {
  if (path == "-") {
    // The run's lines are on standard error then: one line says it all.
    say("Cannot write the result to standard output%s%s\n", reason.empty() ? "" : ": ", reason.c_str());
    return;
  }
  if (!reason.empty()) std::fprintf(stderr, "pedtally: cannot write %s: %s\n", path.c_str(), reason.c_str());
  sayFailure("Cannot write to %s\n", path.c_str());
}

// The files the run reads and those it writes, as the outputs must not
// land on the inputs nor on each other.
std::vector<std::string> runInputs(const RunOptions& options) {
  std::vector<std::string> inputs;
  if (options.bfile.empty()) {
    inputs = {options.mapPath(), options.genPath()};
  } else {
    inputs = PlinkBinaryRun::inputPaths(options);
  }
  // The key a --bfile run writes is no input when --ids names it.
  if (!options.idsFile.empty() && (options.bfile.empty() || !PlinkBinaryRun::namesOwnKey(options))) {
    inputs.push_back(options.idsFile);
  }
  return inputs;
}
std::vector<std::string> runOutputs(const RunOptions& options) {
  std::vector<std::string> outputs;
  if (!options.resultToStandardOutput()) outputs.push_back(options.resultPath());
  if (options.runSummary && !summaryPathOf(options).empty()) outputs.push_back(summaryPathOf(options));
  if (!options.bfile.empty()) {
    for (const std::string& p : PlinkBinaryRun::companionPaths(options)) outputs.push_back(p);
  }
  return outputs;
}

// The key of a --bfile run's rows where it is its own conversion's: when
// --ids names the key the run writes beside its result, or when the rows
// name people wherever a key is known and --ids names none.
std::shared_ptr<const IdKey> ownKeyOfRows(const RunOptions& options, const PlinkBinaryRun& run) {
  const bool own = options.idsFile.empty() ? options.idsWhenKnown : PlinkBinaryRun::namesOwnKey(options);
  return own ? run.key() : nullptr;
}

// The run directory's cluster file (pedtally-prep --within), which the
// modern form reads where it is there: as one of the directory's set where
// it has a record, passed over where the record does not name it (a file
// of an earlier run).
std::string clustersOfDirectory(const RunOptions& options, const SetRecord* record) {
  if (!options.clustersWhenPresent) return {};
  const std::string path = options.inDir(prep::kClustersFileName);
  if (record) return record->named(prep::kClustersFileName) ? path : std::string();
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

// -o -: the run's lines go to standard error while the result takes
// standard output.
class RunLines {
 public:
  explicit RunLines(bool toStandardError) : moved_(toStandardError) {
    if (moved_) sayOnStandardError(true);
  }
  ~RunLines() {
    if (moved_) sayOnStandardError(false);
  }
  RunLines(const RunLines&) = delete;
  RunLines& operator=(const RunLines&) = delete;

 private:
  bool moved_;
};

// What the summary records of the run besides its options and counts, as
// it stands now.
RunRecord recordOf(const RunOptions& options, const std::vector<std::string>& bfileInputs,
                   const std::optional<FileDigest>& result,
                   std::chrono::steady_clock::time_point started) {
  RunRecord record;
  record.inputs = summaryInputs(options, bfileInputs);
  record.resultPath = options.resultPath();
  record.result = result;
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  record.peakMemoryBytes = peakMemoryBytes();
  return record;
}

// A file written through its temporary and rename; the path and why when
// it could not be.
bool writeWhole(const std::string& path, const std::string& text, std::string& reason) {
  AtomicOutput out;
  if (out.open(path, AtomicOutput::Content::kPlain)) {
    // A write that fails leaves the stream failed, which commit() reports.
    std::fwrite(text.data(), 1, text.size(), out.stream());
    if (out.commit()) return true;
  }
  reason = out.reason();
  return false;
}

// The result put in place (with the rest of a --bfile run's set), then the
// summary, which is one of the set where it lies beside a --bfile result.
// Throws FatalError after its message, or WriteError for the result.
void commitOutputs(const RunOptions& options, AtomicOutput& result, const PlinkBinaryRun* bfile,
                   const RunCounts* counts, std::chrono::steady_clock::time_point started) {
  const std::string outPath = options.resultPath();
  const std::string summaryPath = counts ? summaryPathOf(options) : std::string();
  const std::vector<std::string> bfileInputs = bfile ? PlinkBinaryRun::inputPaths(options) : std::vector<std::string>();
  const auto summaryText = [&](const std::optional<FileDigest>& content) {
    RunRecord record = recordOf(options, bfileInputs, content, started);
    record.sexCheck = bfile ? &bfile->sexFindings() : nullptr;
    return summaryJson(options, *counts, record, kVersion);
  };
  // The result's bytes as written, for the summary to name it by.
  std::optional<FileDigest> content;
  bool summaryLeft = !summaryPath.empty();
  if (bfile) {
    // The summary is one of the set where it lies beside the result.
    PlinkBinaryRun::SetSummary member;
    if (const auto name = nameInDirectory(bfile->directory(), summaryPath); name && summaryLeft) {
      member = {*name, [&](const FileDigest& digest) { return summaryText(digest); }};
      summaryLeft = false;
    }
    std::string reason;
    const std::string failed = bfile->commitSet(result, outPath, reason, member);
    if (!failed.empty()) {
      cannotWrite(failed, reason);
      throw FatalError{};
    }
    if (summaryLeft && !digestOf(outPath, content.emplace())) content.reset();
  } else {
    if (!result.finish()) throw WriteError{result.error()};
    if (summaryLeft && !result.pending().empty() && !digestOf(result.pending(), content.emplace())) {
      content.reset();
    }
    if (!result.publish()) throw WriteError{result.error()};
  }
  std::string reason;
  if (summaryLeft && !writeWhole(summaryPath, summaryText(content), reason)) {
    cannotWrite(summaryPath, reason);
    throw FatalError{};
  }
}

}  // namespace

int runDriver(const RunOptions& given, PairEvaluator& evaluator) {
  const auto started = std::chrono::steady_clock::now();
  RunOptions options = given;  // the cluster file, once found, is added
  const RunLines lines(options.resultToStandardOutput());
  // The run holds the doubled rate; the settings line shows half of it.
  const double doubledErrorRate = options.doubledErrorRate();
  // The progress lines name the files; the loaders' messages give their
  // paths (the same in the classic form).
  const char* mapFile = options.mapFile.c_str();
  const char* genFile = options.genFile.c_str();
  const char* outFile = options.outFile.c_str();
  const std::string outPath = options.resultPath();

  // Before anything is read.
  const std::string clash = outputClash(runInputs(options), runOutputs(options));
  if (!clash.empty()) {
    sayFailure("pedtally: %s\n", clash.c_str());
    std::fflush(stdout);
    return 1;
  }

  // --bfile: the conversion comes first and says what it did; its errors
  // are pedtally-prep's, before anything is written.
  std::unique_ptr<PlinkBinaryRun> bfile;
  if (!options.bfile.empty()) {
    try {
      bfile = std::make_unique<PlinkBinaryRun>(options);
    } catch (const std::bad_alloc&) {
      sayFailure("pedtally: cannot allocate memory to convert the input\n");
      std::fflush(stdout);
      return 1;
    } catch (const std::exception& e) {
      // Like every loader's message, on standard output (and standard error).
      sayFailure("pedtally: %s\n", e.what());
      std::fflush(stdout);
      return 1;
    }
    std::fputs(bfile->printed().c_str(), stdout);
    if (!bfile->notice().empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "pedtally: %s\n", bfile->notice().c_str());
    }
  }
  const std::string mapPath = bfile ? bfile->mapSource() : options.mapPath();
  const std::string genPath = options.genPath();

  // A run directory written as one set is read only when its files are of
  // one run (file_set.h), and its writers' renames wait until the run has
  // read them.
  std::optional<DirectoryLock> readLock;
  if (bfile) {
    options.clustersFile = bfile->clustersSource();
    options.keyInMemory = ownKeyOfRows(options, *bfile);
  }
  if (!bfile) {
    readLock.emplace(options.dir, false);
    try {
      const std::optional<SetRecord> record = readSetRecord(options.dir);
      options.clustersFile = clustersOfDirectory(options, record ? &*record : nullptr);
      if (record) checkMembers(options.dir, *record, {mapPath, genPath, options.idsFile, options.clustersFile});
    } catch (const SetError& e) {
      sayFailure("pedtally: %s\n", e.what());
      std::fflush(stdout);
      return 1;
    }
  }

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
    readLock.reset();

    say(" -Calculating probabilities and writing to %s\n", outFile);
    say(" ---Using err = %lf\n", doubledErrorRate * 0.5);
    say(options.allPairs ? " ---Comparing all pairs\n" : " ---Comparing pairs within families\n");

    if (options.resultToStandardOutput()) {
      result.openStandardOutput();
    } else if (!result.open(outPath)) {
      cannotWrite(outPath, result.reason());
      throw FatalError{};
    }
    // The header opens the first part of a run cut by --part.
    if (options.part.index == 1) {
      writeHeaderOf(result.stream(), options.format, scoredCount(options.relationships));
    }
    evaluator.walk(options, result.stream());

    const RunCounts* counts = options.runSummary ? evaluator.runCounts() : nullptr;
    commitOutputs(options, result, bfile.get(), counts, started);
    if (options.calibrationCheck) {
      for (const std::string& line : evaluator.calibrationLines(options)) std::fputs(line.c_str(), stderr);
    }
    say(" -Freeing memory\n\n");
    if (counts) say("%s\n", closingLine(*counts).c_str());
  } catch (const FatalError& e) {
    std::fflush(stdout);
    return e.status;
  } catch (const WriteError& e) {
    result.abandon();
    cannotWrite(outPath, e.error ? std::strerror(e.error) : result.reason());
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
  const CommandLine line = readClassicForm(argc, argv);
  if (line.action == CommandLine::Action::kRefuse) {
    std::printf("%s\n", line.message.c_str());
    return 1;
  }
  if (!line.warning.empty()) std::fprintf(stderr, "%s\n", line.warning.c_str());
  ReferenceEvaluator reference;
  return runDriver(line.options, reference);
}

}  // namespace pedtally
