// Chromosome names: "chr" prefixes, the human sex chromosomes and
// mitochondria under their PLINK numbers, and --chr selections.
#pragma once

#include <set>
#include <string>

namespace pedtally::prep {

struct Chromosome {
  static constexpr int kOtherName = 1 << 30;
  int code = 0;        // numbers as they are (23 X, 24 Y, 25 XY, 26 MT, 0 unplaced), kOtherName
  std::string name;    // "1", "X", or the name as given for kOtherName
  bool autosome() const { return code >= 1 && (code < 23 || code > 26) && code != kOtherName; }
  bool unplaced() const { return code == 0; }
  bool operator<(const Chromosome& o) const { return code != o.code ? code < o.code : name < o.name; }
};

Chromosome classifyChromosome(const std::string& raw);

// A list like "1-22", "1,3,5-7", "X,MT" (items and ranges of numbers and
// names, comma separated). Throws InputError on anything else.
class ChromosomeFilter {
 public:
  explicit ChromosomeFilter(const std::string& ranges);
  bool matches(const Chromosome& c) const;
  // True when the list names a chromosome that is not an autosome.
  bool namesNonautosomal() const { return nonautosomal_; }

 private:
  std::set<int> codes_;
  std::set<std::string> names_;
  bool nonautosomal_ = false;
};

}  // namespace pedtally::prep
