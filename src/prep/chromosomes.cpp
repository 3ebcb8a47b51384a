/*
 * Turns a chromosome's spelling into a code and a canonical name, and parses a --chr list into
 * sets that such values are tested against. Items of the list go through the same classification
 * as the names they are matched with, so "chr23", "23" and "x" all select code 23. Names without a
 * number share one code and are told apart by their text.
 */
#include "prep/chromosomes.h"

#include <cctype>

#include "prep/line_reader.h"

namespace pedtally::prep {

namespace {

const std::string kSexNames[] = {"X", "Y", "XY", "MT"};  // codes 23..26

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The code of a chromosome name, kOtherName when it is none of the known ones.
int codeOf(const std::string& name, std::string& canonical) {
  std::string u = upper(name);
  if (u.size() > 3 && u.compare(0, 3, "CHR") == 0) u = u.substr(3);
  long long n;
  // The upper bound keeps every number well below kOtherName (1 << 30) and limits how many codes
  // one range can insert.
  if (parseInteger(u, n) && n >= 0 && n < 100000) {
    canonical = std::to_string(n);
    return static_cast<int>(n);
  }
  for (int k = 0; k < 4; ++k) {
    if (u == kSexNames[k] || (k == 3 && u == "M")) {
      canonical = kSexNames[k];
      return 23 + k;
    }
  }
  // Kept as given, not in upper case, so two spellings of an unknown name are different
  // chromosomes.
  canonical = name;
  return Chromosome::kOtherName;
}

}  // namespace

Chromosome classifyChromosome(const std::string& raw) {
  Chromosome c;
  c.code = codeOf(raw, c.name);
  if (c.code >= 23 && c.code <= 26) c.name = kSexNames[c.code - 23];
  return c;
}

ChromosomeFilter::ChromosomeFilter(const std::string& ranges) {
  std::size_t start = 0;
  // With <= the text after a trailing comma is still read as an item, so "1," is refused for its
  // empty second item, and so is an empty list.
  while (start <= ranges.size()) {
    std::size_t comma = ranges.find(',', start);
    if (comma == std::string::npos) comma = ranges.size();
    const std::string item = ranges.substr(start, comma - start);
    start = comma + 1;
    const std::size_t dash = item.find('-', 1);
    auto bad = [&] {
      failAt("--chr", 0, "chromosomes and ranges like 1-22,X", shown(item));
    };
    if (item.empty() || item.front() == '-' || item.back() == '-') bad();
    if (dash != std::string::npos) {
      const Chromosome from = classifyChromosome(item.substr(0, dash));
      const Chromosome to = classifyChromosome(item.substr(dash + 1));
      if (from.code == Chromosome::kOtherName || to.code == Chromosome::kOtherName ||
          from.code > to.code) {
        bad();
      }
      for (int c = from.code; c <= to.code; ++c) codes_.insert(c);
      // True when the range overlaps 23..26: 20-24 does, 1-22 and 27-30 do not.
      if (from.code <= 26 && to.code >= 23) nonautosomal_ = true;
    } else {
      const Chromosome c = classifyChromosome(item);
      if (c.code == Chromosome::kOtherName) {
        names_.insert(c.name);
      } else {
        codes_.insert(c.code);
      }
      if (!c.autosome()) nonautosomal_ = true;
    }
    if (comma == ranges.size()) break;
  }
}

bool ChromosomeFilter::matches(const Chromosome& c) const {
  return c.code == Chromosome::kOtherName ? names_.count(c.name) > 0 : codes_.count(c.code) > 0;
}

}  // namespace pedtally::prep
