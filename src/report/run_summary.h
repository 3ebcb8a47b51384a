// The run summary that pedtally writes beside a result (the result's path
// and ".summary.json"): what the run did, which the report's cards show in
// place of the counts of the rows read, so that a result that keeps only
// some rows (--keep flagged) still says how many pairs were compared. It
// speaks for the result only when the size and digest it records are those
// of the file read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/content_digest.h"

namespace pedtally::report {

struct RunSummary {
  FileDigest result;         // the result file's bytes as written
  std::int64_t compared = 0;  // pairs with a row in a result of every row
  std::int64_t flagged = 0;
  std::string keep;          // which rows the result keeps: all, flagged or related
  // Whether the rows name people by the study's identifiers, where the
  // summary says: its "identifiers" ("source" or "pedtally") or, without
  // it, its command line and format (--ids, or a table of a --bfile run).
  std::optional<bool> sourceIds;
};

// The summary of `text`. Throws JsonError for malformed JSON and for a
// summary without the members the report uses.
RunSummary parseRunSummary(std::string_view text);

// The summary beside `result`, or nothing when there is none. Throws
// JsonError as parseRunSummary, naming the file, and for one that cannot
// be read.
std::optional<RunSummary> readRunSummary(const std::string& result, std::string& path);

}  // namespace pedtally::report
