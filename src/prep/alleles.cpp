/*
 * Works out a permutation of a marker's label indexes first, then applies it to both the label
 * list and the calls, so each genotype still names the same labels.
 */
#include "prep/alleles.h"

#include <algorithm>
#include <numeric>

#include "prep/line_reader.h"

namespace pedtally::prep {

bool numericLabels(const std::vector<std::string>& labels) {
  double v;
  return std::all_of(labels.begin(), labels.end(),
                     [&](const std::string& l) { return parseNumber(l, v); });
}

void numberAlleles(Marker& marker) {
  const std::vector<std::string>& labels = marker.alleles;
  std::vector<std::size_t> order(labels.size());
  std::iota(order.begin(), order.end(), 0);
  if (numericLabels(labels)) {
    std::vector<double> value(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) parseNumber(labels[i], value[i]);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      // Different labels can have equal values; the byte-wise tie-break keeps their order fixed.
      return value[x] != value[y] ? value[x] < value[y] : labels[x] < labels[y];
    });
  } else {
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return labels[x] < labels[y]; });
  }
  // Slot 0 stays 0, the missing code. Labels 10, 9 give order {1, 0}, so newCode becomes {0, 2,
  // 1}.
  std::vector<std::uint16_t> newCode(labels.size() + 1, 0);
  std::vector<std::string> sorted;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    newCode[order[rank] + 1] = static_cast<std::uint16_t>(rank + 1);
    sorted.push_back(labels[order[rank]]);
  }
  marker.alleles = std::move(sorted);
  marker.calls.renumber(newCode);
}

}  // namespace pedtally::prep
