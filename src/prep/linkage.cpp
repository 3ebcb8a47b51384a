// LINKAGE-style pedigree files described by a MERLIN data file:
//   .dat  one item a line: "M name" marker, "A name" affection, "T name"
//         trait, "C name" covariate, "Z name" zygosity, "S[n] name" n
//         columns to skip (1 without n), "E" end.
//   .ped  family, individual, father, mother, sex, then the columns of the
//         .dat in order; a marker takes two allele columns or one "a/b".
//   .map  chromosome, marker name, cM (and optionally base pairs), with or
//         without a header line.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "prep/readers.h"

namespace pedtally::prep {

namespace {

struct DataItem {
  bool marker = false;
  std::size_t columns = 1;  // columns taken by a non-marker item
  std::size_t index = 0;  // the marker's place in the dataset, for markers
};

// A header's third column is a word such as "POSITION"; "nan", "inf" or
// "1.5cM" are positions written wrongly, for the reader to refuse.
bool startsLikeNumber(const std::string& token) {
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  return end != token.c_str();
}

std::vector<DataItem> readDataFile(const std::string& path, Dataset& data,
                                   std::map<std::string, std::size_t>& markerByName) {
  LineReader in(path);
  std::vector<DataItem> items;
  std::vector<std::string> tokens;
  while (in.next(tokens, true)) {
    const std::string& type = tokens[0];
    if (type == "E" || type == "e") break;
    DataItem item;
    const char c = static_cast<char>(type[0] & ~0x20);  // upper case
    if (type.size() == 1 && c == 'M') {
      item.marker = true;
      const std::string& name = in.field(tokens, 1, "a marker name after M");
      if (markerByName.count(name)) in.fail("a marker name not used before", shown(name));
      item.index = data.markers.size();
      markerByName[name] = item.index;
      Marker m;
      m.name = name;
      data.markers.push_back(std::move(m));
    } else if (type.size() == 1 && (c == 'A' || c == 'T' || c == 'C' || c == 'Z')) {
      item.columns = 1;
    } else if (c == 'S') {
      long long n = 1;
      if (type.size() > 1 && (!parseInteger(type.substr(1), n) || n < 1 || n > INT32_MAX)) {
        in.fail("a column count from 1 to 2147483647 after S (as in S2)", shown(type));
      }
      item.columns = static_cast<std::size_t>(n);
    } else {
      in.fail("a MERLIN data line (M, A, T, C, Z, S or E, then a name)", shown(type));
    }
    items.push_back(item);
  }
  return items;
}

void readLinkageMap(const std::string& path, Dataset& data,
                    const std::map<std::string, std::size_t>& markerByName) {
  LineReader in(path);
  data.positions = path;
  std::vector<std::string> tokens;
  std::vector<bool> placed(data.markers.size(), false);
  std::size_t unknown = 0;
  bool first = true;
  while (in.next(tokens, true)) {
    if (first && tokens.size() >= 3 && !startsLikeNumber(tokens[2])) {
      first = false;
      continue;  // a header such as "CHROMOSOME MARKER POSITION"
    }
    first = false;
    if (tokens.size() != 3 && tokens.size() != 4) {
      in.fail("3 columns (chromosome, marker, cM) or 4 (and base pairs)",
              std::to_string(tokens.size()) + " columns");
    }
    auto it = markerByName.find(tokens[1]);
    if (it == markerByName.end()) {
      ++unknown;
      continue;
    }
    if (placed[it->second]) in.fail("each marker once", "marker " + shown(tokens[1]) + " again");
    placed[it->second] = true;
    Marker& m = data.markers[it->second];
    m.chrom = tokens[0];
    m.line = in.line();
    m.cm = in.number(tokens, 2, "a position in cM");
    if (tokens.size() == 4) m.bp = in.integer(tokens, 3, "a position in base pairs");
  }
  if (unknown) {
    data.notes.push_back(std::to_string(unknown) + " markers of " + path +
                         " are not in the data file and were ignored");
  }
  std::size_t unplaced = 0;
  for (std::size_t m = 0; m < placed.size(); ++m) {
    if (!placed[m]) {
      data.markers[m].chrom = "";  // left out later, as a marker with no place
      ++unplaced;
    }
  }
  if (unplaced) {
    data.notes.push_back(std::to_string(unplaced) + " markers of the data file are not in " +
                         path + " and were left out");
  }
}

}  // namespace

Dataset readLinkage(const std::string& pedPath, const std::string& datPath,
                    const std::string& mapPath) {
  Dataset data;
  data.source = "LINKAGE/MERLIN: " + pedPath + ", " + datPath + ", " + mapPath;
  std::map<std::string, std::size_t> markerByName;
  const std::vector<DataItem> items = readDataFile(datPath, data, markerByName);
  readLinkageMap(mapPath, data, markerByName);

  std::size_t columns = 5;  // the most a line has: a marker in two columns
  for (const DataItem& item : items) columns += item.marker ? 2 : item.columns;
  LineReader in(pedPath, lineCap(columns, kBytesPerGenotypeColumn));
  data.peopleFrom = pedPath;
  std::vector<std::string> tokens;
  std::string first, second;
  while (in.next(tokens, true)) {
    data.people.push_back(pedigreeColumns(in, tokens));
    std::size_t col = 5;
    for (const DataItem& item : items) {
      if (!item.marker) {
        col += item.columns;
        continue;
      }
      Marker& m = data.markers[item.index];
      const std::string what = "the genotype of marker " + m.name;
      const std::string& token = in.field(tokens, col++, what);
      if (!splitGenotype(token, first, second)) {
        first = token;
        second = in.field(tokens, col++, "the second allele of marker " + m.name);
      } else if (second.find('/') != std::string::npos) {
        in.fail(what + " (two alleles, as in 142/146) in column " + std::to_string(col), shown(token));
      }
      try {
        m.calls.push_back(makeCall(m, first, second, linkageMissing, data.halfMissing));
      } catch (const TooManyAlleles& e) {
        in.fail(e.expected(), e.found());
      }
    }
    if (col != tokens.size()) {
      in.fail(std::to_string(col) + " columns, as " + datPath + " describes",
              std::to_string(tokens.size()) + " columns");
    }
  }
  return data;
}

}  // namespace pedtally::prep
