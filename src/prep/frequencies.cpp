/*
 * Gets allele frequencies from a PLINK or MERLIN file or by counting calls, and brings them to a
 * sum of 1. A file becomes a table of labels and values per marker, which tableFrequencies matches
 * to the marker's own alleles. Vectors are indexed by allele code minus 1.
 */
#include "prep/frequencies.h"

#include <numeric>

#include "prep/line_reader.h"

namespace pedtally::prep {

namespace {

void normalise(std::vector<double>& freq) {
  const double total = std::accumulate(freq.begin(), freq.end(), 0.0);
  // An all-zero vector stays as it is instead of being divided by zero.
  if (total > 0) {
    for (double& f : freq) f /= total;
  }
}

void readPlinkFrq(LineReader& in, FrequencyTable& table) {
  std::vector<std::string> tokens;
  while (in.next(tokens)) {
    if (tokens.size() != 6) {
      in.fail("6 columns (CHR SNP A1 A2 MAF NCHROBS)", std::to_string(tokens.size()) + " columns");
    }
    const double maf = tokens[4] == "NA" ? 0 : in.number(tokens, 4, "the frequency of A1");
    if (maf < 0 || maf > 1) in.fail("a frequency between 0 and 1", shown(tokens[4]));
    auto& entry = table[tokens[1]];
    // A label "0" names no allele and is left out. With MAF "NA" the value is 0, so a named A2
    // gets 1.
    if (tokens[2] != "0") entry.emplace_back(tokens[2], maf);
    if (tokens[3] != "0") entry.emplace_back(tokens[3], 1 - maf);
  }
}

void readMerlinFreq(LineReader& in, std::vector<std::string>& tokens, FrequencyTable& table) {
  std::vector<std::pair<std::string, double>>* entry = nullptr;
  // The caller has already read the first line into `tokens`, so it is handled before the next is
  // fetched.
  do {
    const std::string& type = tokens[0];
    if (type == "M") {
      entry = &table[in.field(tokens, 1, "a marker name after M")];
      // A marker named again starts afresh instead of adding to its earlier alleles.
      entry->clear();
      continue;
    }
    if (!entry) in.fail("a line \"M marker\" first", shown(type));
    if (type == "F") {
      for (std::size_t k = 1; k < tokens.size(); ++k) {
        const double f = in.number(tokens, k, "a frequency");
        if (f < 0) in.fail("a frequency of at least 0", shown(tokens[k]));
        // F lines carry no labels, so alleles are numbered on from those already there: "F 0.2
        // 0.3" and then "F 0.5" give alleles 1, 2 and 3.
        entry->emplace_back(std::to_string(entry->size() + 1), f);
      }
    } else if (type == "A") {
      const double f = in.number(tokens, 2, "the frequency of allele " + in.field(tokens, 1, "an allele"));
      if (f < 0) in.fail("a frequency of at least 0", shown(tokens[2]));
      entry->emplace_back(tokens[1], f);
    } else {
      in.fail("a MERLIN frequency line (M, F or A)", shown(type));
    }
  } while (in.next(tokens, true));
}

}  // namespace

FrequencyTable readFrequencyFile(const std::string& path) {
  LineReader in(path);
  FrequencyTable table;
  std::vector<std::string> tokens;
  if (!in.next(tokens, true)) return table;
  // This header line is now consumed, so the PLINK reader starts at the first marker.
  if (tokens[0] == "CHR") {
    readPlinkFrq(in, table);
  } else {
    readMerlinFreq(in, tokens, table);
  }
  return table;
}

bool countFrequencies(const Marker& marker, const IndividualSet& use, std::vector<double>& freq) {
  freq.assign(marker.alleles.size(), 0.0);
  bool any = false;
  // Whole counts, exact in a double: the sums do not depend on the order.
  marker.calls.forEachCall(&use, [&](const Call& c, std::size_t count) {
    for (std::uint16_t a : {c.a, c.b}) {
      if (a) {
        // A homozygous call adds its count twice. Three calls 1/1 and one 1/2 give 7 and 1, so
        // 0.875 and 0.125.
        freq[a - 1] += static_cast<double>(count);
        any = true;
      }
    }
  });
  normalise(freq);
  return any;
}

// Labels the marker lacks are dropped and the rest rescaled: A 0.5, C 0.3, T 0.2 for a marker with
// A and C gives 0.625 and 0.375. An allele absent from the entry gets 0, and of repeated labels
// the last counts.
std::vector<double> tableFrequencies(const Marker& marker,
                                     const std::vector<std::pair<std::string, double>>& entry) {
  std::vector<double> freq(marker.alleles.size(), 0.0);
  for (std::size_t k = 0; k < marker.alleles.size(); ++k) {
    for (const auto& [label, f] : entry) {
      if (label == marker.alleles[k]) freq[k] = f;
    }
  }
  normalise(freq);
  return freq;
}

void applyFloor(std::vector<double>& freq, double floor) {
  for (double& f : freq) {
    if (f < floor) f = floor;
  }
  // Raising values pushes the sum above 1, hence the rescaling: {0, 1} with floor 0.01 becomes
  // {0.01, 1}, then about {0.0099, 0.9901}.
  normalise(freq);
}

}  // namespace pedtally::prep
