#include "report_data.h"

#include <algorithm>
#include <cmath>

#include "sampler.h"

namespace pedtally::report {

void ShortfallHistogram::add(const PairRow& row) {
  if (row.putative == kOther) return;
  double s = row.shortfall();
  if (std::isnan(s)) {
    ++nan[row.putative];
  } else if (std::isinf(s)) {
    ++infinite[row.putative];
  } else {
    // A value of -0.00 (or a rounding just above the best) goes to the first bin.
    double bin = std::clamp(std::floor(s / kBinWidth), 0.0, double(kBins - 1));
    ++counts[row.putative][static_cast<int>(bin)];
  }
}

ReportData collect(ResultReader& reader, std::size_t pointLimit, std::uint64_t seed) {
  ReportData d;
  d.pointLimit = pointLimit;
  d.seed = seed;
  PointSampler sampler(pointLimit, seed);
  while (auto row = reader.next()) {
    ++d.pairs;
    ++d.crosstab[row->putative][row->inferred];
    if (std::any_of(row->lod.begin(), row->lod.end(), [](double v) { return !std::isfinite(v); })) {
      ++d.nonFiniteRows;
    }
    d.shortfall.add(*row);
    for (int fam : {row->fam1, row->fam2}) {
      FamilyTally& t = d.perFamily[fam];
      ++t.pairs;
      t.flagged += row->flagged;
      if (row->fam1 == row->fam2) break;
    }
    if (row->flagged) {
      ++d.flagged;
      d.flaggedRows.push_back(*row);
    }
    if (row->nTyped > 0) {
      sampler.offer(*row);
    } else {
      ++d.noCoordinates;
    }
  }
  d.families = reader.families();
  d.plottable = static_cast<std::int64_t>(sampler.offered());
  d.keptAlways = sampler.kept();
  d.points = std::move(sampler).take();
  return d;
}

}  // namespace pedtally::report
