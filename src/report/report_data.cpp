/*
 * Reads the result rows once and feeds each into the counters, the shortfall histogram, the family
 * tallies, the flagged table and the point sampler, as far as it applies. What depends on the
 * whole file, such as the kept points, table rows, top families and mean guide positions, is
 * filled in after the loop.
 */
#include "report/report_data.h"

#include <algorithm>
#include <cmath>

#include "report/flagged_table.h"

namespace pedtally::report {

void ShortfallHistogram::add(const PairRow& row) {
  if (row.putative == kOther) return;
  double s = row.shortfall();
  const int p = scoredPosition(row.putative);
  // Nan and infinity are counted apart because neither has a bin: nan cannot be cast to an int,
  // and infinity would be clamped into the last bin.
  if (std::isnan(s)) {
    ++nan[p];
  } else if (std::isinf(s)) {
    ++infinite[p];
  } else {
    // A value of -0.00 (or a rounding just above the best) goes to the first bin.
    double bin = std::clamp(std::floor(s / kBinWidth), 0.0, double(kBins - 1));
    // With bins 0.25 wide, 2.1 gives floor(8.4), bin 8, and 25 gives 100, clamped to bin 79.
    ++counts[p][static_cast<int>(bin)];
  }
}

ReportData collect(ResultReader& reader, const Limits& limits,
                   const std::function<void(const PairRow&)>& onFlagged) {
  ReportData d;
  d.pointLimit = limits.points;
  d.seed = limits.seed;
  d.tableLimit = limits.tableRows;
  PointSampler sampler(limits.points, limits.seed);
  FlaggedTable table(limits.tableRows);
  d.familyLimit = limits.familyRows;
  FamilyTallies families(limits.familyRows);
  std::array<std::int64_t, kMaxLodColumns> agreeing{};
  std::array<double, kMaxLodColumns> sum0{}, sum2{};
  d.lodColumns = reader.lodColumns();
  while (auto row = reader.next()) {
    ++d.pairs;
    const int inferred = scoredPosition(row->inferred);
    ++d.crosstab[putativeSlot(row->putative)][inferred];
    if (std::any_of(row->lod.begin(), row->lod.begin() + d.lodColumns,
                    [](double v) { return !std::isfinite(v); })) {
      ++d.nonFiniteRows;
    }
    d.shortfall.add(*row);
    families.add(*row);
    if (row->flagged) {
      ++d.flagged;
      table.offer(*row);
      if (onFlagged) onFlagged(*row);
    }
    // The shares divide by nTyped, so it must not be zero. An agreeing row with 30 of 1000 markers
    // at IBS 0 adds 0.03 to sum0.
    if (row->nTyped > 0) {
      sampler.offer(*row);
      if (row->putative == row->inferred) {
        ++agreeing[inferred];
        sum0[inferred] += double(row->ibs[0]) / row->nTyped;
        sum2[inferred] += double(row->ibs[2]) / row->nTyped;
      }
    } else {
      ++d.noCoordinates;
    }
  }
  d.families = reader.families();
  d.familyBlocks = reader.form() == ResultForm::kClassic;
  d.familiesWithPairs = families.families();
  d.familyTalliesExact = families.exact();
  d.topFamilies = std::move(families).take();
  d.plottable = sampler.offered();
  d.points = std::move(sampler).take();
  d.classes = sampler.classes();
  d.tableRows = std::move(table).take();
  for (int k = 0; k < d.lodColumns; ++k) {
    // A relationship without agreeing pairs keeps known = false, which also avoids dividing by
    // zero.
    if (agreeing[k] == 0) continue;
    d.guides[k] = {true, sum0[k] / double(agreeing[k]), sum2[k] / double(agreeing[k])};
  }
  d.guideSource = "at the mean of the pairs whose putative and inferred relationships agree (no marker map)";
  return d;
}

}  // namespace pedtally::report
