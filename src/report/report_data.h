// Everything the report shows, gathered in one pass over the result file.
//
// Memory stays bounded however many rows there are: counters, a histogram,
// the tallies of the families with the most flagged pairs, at most the point limit of rows for the scatter plot
// and at most the table limit of flagged rows. Every flagged row goes past
// a callback as it is read, for an output that wants them all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <optional>

#include "report/family_tallies.h"
#include "report/result_file.h"
#include "report/run_summary.h"
#include "report/sampler.h"

namespace pedtally::report {

// How far short of the best each pair's putative relationship falls, in
// bins of kBinWidth LOD units, per putative relationship (not "other").
struct ShortfallHistogram {
  static constexpr double kBinWidth = 0.25;
  static constexpr int kBins = 80;  // the last one also holds everything beyond
  // By the putative relationship's position.
  std::array<std::array<std::int64_t, kBins>, kMaxLodColumns> counts{};
  std::array<std::int64_t, kMaxLodColumns> infinite{};  // the putative LOD is -inf
  std::array<std::int64_t, kMaxLodColumns> nan{};       // the putative LOD is nan

  void add(const PairRow& row);
};

// Where pairs of a relationship fall in the scatter plot: their shares of
// markers with IBS 0 and with IBS 2.
struct Sharing {
  bool known = false;
  double ibs0 = 0, ibs2 = 0;
};

struct ReportData {
  std::int64_t pairs = 0;
  std::int64_t flagged = 0;
  std::int64_t families = 0;  // family blocks in the file
  bool familyBlocks = true;   // whether the file has them (a classic result)
  int lodColumns = kLodColumns;  // the file's (ResultReader::lodColumns)
  // [putativeSlot][position of the inferred]
  std::array<std::array<std::int64_t, kMaxLodColumns>, kPutativeSlots> crosstab{};
  std::int64_t nonFiniteRows = 0;  // rows with a LOD of inf, -inf or nan
  std::int64_t noCoordinates = 0;  // rows with no typed markers: no point in the scatter plot
  ShortfallHistogram shortfall;

  std::size_t pointLimit = 0;
  std::uint64_t seed = 0;
  std::int64_t plottable = 0;       // rows with coordinates
  std::array<ClassCount, kClasses> classes{};  // plottable and drawn rows per class
  std::vector<PairRow> points;      // drawn in the scatter plot, file order
  std::size_t tableLimit = 0;
  std::vector<PairRow> tableRows;   // flagged, at most tableLimit, in table order
  std::size_t familyLimit = 0;
  std::vector<RankedFamily> topFamilies;  // most flagged first, at most familyLimit
  std::int64_t familiesWithPairs = 0;     // families in at least one row
  bool familyTalliesExact = true;         // see FamilyTallies::exact()

  // The guide marks: expected from the map's frequencies when the caller
  // has them, else the mean position of the pairs whose putative and
  // inferred relationships agree.
  std::array<Sharing, kMaxLodColumns> guides{};  // by position
  std::string guideSource;  // what the page says they come from

  // The run's own counts, where its summary is of the file read.
  std::optional<RunSummary> summary;
};

struct Limits {
  std::size_t points = 20000;
  std::uint64_t seed = 0;
  std::size_t tableRows = 5000;
  std::size_t familyRows = 2000;
};

// Reads the rest of the file behind `reader`, handing every flagged row to
// `onFlagged` (if set) in file order. Throws ResultFileError.
ReportData collect(ResultReader& reader, const Limits& limits,
                   const std::function<void(const PairRow&)>& onFlagged = {});

}  // namespace pedtally::report
