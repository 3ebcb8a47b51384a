// What a modern run says it did: the closing line on standard output and
// the summary file beside the result (docs/run-summary.md gives both
// forms, for the programs that collect them).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/content_digest.h"
#include "prep/sex_check.h"
#include "run/run_counts.h"
#include "run/run_options.h"

namespace pedtally {

// One line, without its newline: "N pairs compared, K flagged: ..." with
// the flagged pairs by putative and inferred relationship, most first.
std::string closingLine(const RunCounts& counts);

// What the summary says besides the options and the counts.
struct RunRecord {
  struct Input {
    std::string role;  // map, genotypes, bed, bim, fam, ids, clusters, conversion
    std::string path;
  };
  std::vector<Input> inputs;
  std::string resultPath;  // "-" for standard output
  // The result's bytes as written, where it is a regular file.
  std::optional<FileDigest> result;
  double seconds = 0;
  long long peakMemoryBytes = 0;
  // What the conversion's sex check found (--bfile); null for a run directory.
  const prep::SexFindings* sexCheck = nullptr;
};

// The files of the run's inputs, by role.
std::vector<RunRecord::Input> summaryInputs(const RunOptions& options,
                                            const std::vector<std::string>& bfileInputs);

// The summary file's text: one JSON object.
std::string summaryJson(const RunOptions& options, const RunCounts& counts, const RunRecord& record,
                        const char* version);

// Where the summary goes: --summary's file, else beside a result that is
// a regular file (or not there yet); none for standard output or a device.
std::string summaryPathOf(const RunOptions& options);

// The most memory this process has held, in bytes (getrusage).
long long peakMemoryBytes();

}  // namespace pedtally
