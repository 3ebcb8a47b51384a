// PLINK text files: .map then .ped.
#include <map>

#include "prep/readers.h"

namespace pedtally::prep {

namespace {

// PLINK .map / .bim marker columns: chromosome, name, cM, base pair (the cM
// column may be left out of a .map). Returns false for a negative position,
// which PLINK uses to mark a marker as excluded.
Marker markerColumns(const LineReader& in, const std::vector<std::string>& tokens,
                     bool withCm) {
  Marker m;
  m.line = in.line();
  m.chrom = in.field(tokens, 0, "a chromosome");
  m.name = in.field(tokens, 1, "a marker name");
  // Without the cM column the base pair moves up from index 2 + 1 to index 2, and m.cm keeps its
  // default.
  if (withCm) {
    m.cm = in.number(tokens, 2, "a position in cM");
    m.bp = in.integer(tokens, 3, "a position in base pairs");
  } else {
    m.bp = in.integer(tokens, 2, "a position in base pairs");
  }
  return m;
}

}  // namespace

// One loop serves both formats: a .bim line must have 6 columns, while a .map takes its width, 3
// or 4, from its first line. A duplicate name is refused with the line that used it first. For a
// .bim, one pair of codes is appended per marker, so bimAlleles, passed in empty, has the same
// indexes as the result.
std::vector<Marker> readPlinkMarkers(const std::string& path,
                                     std::vector<std::array<std::uint16_t, 2>>* bimAlleles) {
  const bool bim = bimAlleles != nullptr;
  LineReader in(path);
  std::vector<Marker> markers;
  std::vector<std::string> tokens;
  std::size_t columns = 0;
  std::map<std::string, long> lineOf;  // marker name -> its line
  while (in.next(tokens)) {
    // Fixing the width at the first line keeps a .map from mixing 3 and 4 columns, which would let
    // a cM value be taken for a base pair.
    if (columns == 0) columns = tokens.size();
    const std::size_t expected = bim ? 6 : columns;
    if (tokens.size() != expected || (!bim && expected != 3 && expected != 4)) {
      in.fail(bim ? "6 columns (chromosome, name, cM, base pair, allele 1, allele 2)"
                           : "4 columns (chromosome, name, cM, base pair), or 3 without the cM,"
                             " the same on every line",
              std::to_string(tokens.size()) + " columns");
    }
    Marker m = markerColumns(in, tokens, bim || columns == 4);
    // emplace leaves an existing entry alone, so on a duplicate `it` still points to the earlier
    // line for the message.
    if (auto [it, added] = lineOf.emplace(m.name, in.line()); !added) {
      in.fail("a marker name not used before", shown(m.name) + ", the name of line " +
                                                   std::to_string(it->second));
    }
    if (bim) {
      // With A1 equal to A2, a heterozygote would read as a homozygote.
      if (tokens[4] == tokens[5] && !plinkMissing(tokens[4])) {
        in.fail("two different alleles in columns 5 and 6", shown(tokens[4]) + " twice");
      }
      std::array<std::uint16_t, 2> codes{};
      // A1 is coded before A2, and this has to happen before m is moved into the list. Columns "0
      // G" give {0, code of G}; "0 0" passes the check above and gives {0, 0}, which
      // readPlinkBinary accepts only while the marker's genotypes are all missing.
      for (int k = 0; k < 2; ++k) codes[k] = plinkMissing(tokens[4 + k]) ? 0 : m.code(tokens[4 + k]);
      bimAlleles->push_back(codes);
    }
    markers.push_back(std::move(m));
  }
  return markers;
}

// The .map has to be read first: its marker count sets both the length allowed for a .ped line and
// the columns expected on it. With 3 markers a line has 6 + 2 * 3 = 12 columns.
Dataset readPlinkText(const std::string& pedPath, const std::string& mapPath) {
  Dataset data;
  data.source = "PLINK text: " + pedPath + ", " + mapPath;
  data.markers = readPlinkMarkers(mapPath, nullptr);
  data.positions = mapPath;
  const std::size_t nMarkers = data.markers.size();

  LineReader in(pedPath, lineCap(6 + 2 * nMarkers, kBytesPerGenotypeColumn));
  data.peopleFrom = pedPath;
  std::vector<std::string> tokens;
  while (in.next(tokens)) {
    const std::size_t expected = 6 + 2 * nMarkers;
    if (tokens.size() != expected) {
      in.fail(std::to_string(expected) + " columns (6 pedigree columns and 2 alleles for each of the " +
                  std::to_string(nMarkers) + " markers of " + mapPath + ")",
              std::to_string(tokens.size()) + " columns");
    }
    data.people.push_back(pedigreeColumns(in, tokens));
    // The marker does not know the .ped line, so the exception is caught here and reported again
    // through `in`, which does.
    try {
      for (std::size_t m = 0; m < nMarkers; ++m) {
        Marker& marker = data.markers[m];
        // Marker 0 has its alleles in tokens 6 and 7, marker 2 in tokens 10 and 11. Each line adds
        // one call to each marker, so a call's index is the index of its individual in
        // data.people.
        marker.calls.push_back(makeCall(marker, tokens[6 + 2 * m], tokens[7 + 2 * m], plinkMissing,
                                                   data.halfMissing));
      }
    } catch (const TooManyAlleles& e) {
      in.fail(e.expected(), e.found());
    }
  }
  return data;
}

}  // namespace pedtally::prep
