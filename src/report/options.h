// The command line of pedtally-report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace pedtally::report {

struct Options {
  std::string input = "pedtally_out.csv";
  std::string output = "pedtally_report.html";
  std::string ids;  // key file; empty: pedtally_ids.csv beside the result file if there is one
  bool noIds = false;
  std::string map;  // marker map for the expected positions; empty: pedtally.map beside the result file
  std::string sexCheck;  // the sex check of the samples; empty: sex_check.tsv beside the result file if there is one
  bool noSexCheck = false;
  std::string csv;  // flagged pairs as CSV; empty for none
  bool guardFormulas = false;  // source identifiers in the CSV that a spreadsheet would run, as text
  std::size_t maxPoints = 20000;
  std::uint64_t seed = 20000824;
  bool help = false;
  bool version = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// argv as main receives it. Throws UsageError for an unknown option, a
// missing or bad value or a second input file.
Options parseOptions(int argc, const char* const* argv);

extern const char kUsage[];

}  // namespace pedtally::report
