// What every reader hands to the rest of pedtally-prep: the individuals with
// their source identifiers, and the markers with their genotypes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prep/call_column.h"
#include "prep/line_reader.h"

namespace pedtally::prep {

// One individual as the source names it. A parent of "0" (or empty) is not
// recorded; sex is 1 male, 2 female, 0 unknown.
struct Individual {
  std::string family;
  std::string id;
  std::string father;
  std::string mother;
  int sex = 0;
  std::string unreadSex;  // the sex column as written when it is none of 0, 1, 2
};

// Whether a father or mother column names a parent ("0" or nothing: none).
inline bool parentRecorded(const std::string& parent) { return !parent.empty() && parent != "0"; }

// A marker with more labels than a code can number; the reader that meets
// it says where: failAt(place, e.expected(), e.found()).
class TooManyAlleles : public InputError {
 public:
  TooManyAlleles(const std::string& marker, const std::string& label);
  std::string expected() const { return "at most 65535 alleles at marker " + marker_; }
  std::string found() const { return "one more, " + shown(label_); }

 private:
  std::string marker_, label_;
};

struct Marker {
  std::string chrom;     // as the source writes it ("1", "chr2", "X", "23")
  std::string name;
  double cm = 0;         // genetic position; 0 when the source has none
  long long bp = 0;      // physical position; 0 when the source has none
  long line = 0;         // where the position was read: line (record of a BCF)
  std::vector<std::string> alleles;  // labels, in the order they were met
  CallColumn calls;                  // one per individual of the dataset

  // The code of `label`, adding it when it is new; throws TooManyAlleles.
  std::uint16_t code(const std::string& label);
};

struct Dataset {
  std::string source;  // what was read, for the report
  std::string peopleFrom;  // the file the individuals come from
  std::vector<Individual> people;
  std::vector<Marker> markers;
  std::vector<std::string> notes;  // what the reader has to say
  std::string positions;           // the file the positions come from
  bool positionsByRecord = false;  // Marker::line counts records, not lines
  // A VCF's positions are on a reference build, which the length its header
  // gives X names (0: no length given); the sex check takes its
  // pseudo-autosomal regions from it.
  bool onBuild = false;
  long long xLength = 0;
  std::size_t halfMissing = 0;     // calls with one allele missing, written as missing

  // "FILE:LINE" (or "FILE: record N") of the marker's position.
  std::string where(const Marker& marker) const;
};

// Which allele labels stand for "missing": PLINK writes only "0"; LINKAGE
// and MERLIN files also use "x", "X", "-", "." and "N".
using MissingTest = bool (*)(const std::string& label);
bool plinkMissing(const std::string& label);
bool linkageMissing(const std::string& label);

// Splits `token` at its first `separator` ("0.2,0.8"); false without one.
bool splitAt(const std::string& token, char separator, std::string& first, std::string& second);

// Splits a genotype written in one token ("142/146", "A/C") into its two
// alleles; false when the token has no '/'.
bool splitGenotype(const std::string& token, std::string& first, std::string& second);

// A call with one allele missing ("A 0", "0/.") says nothing of the pair,
// and one allele of 0 in pedtally.gen would make its individual typed: it
// is taken as missing, and counted in `halfMissing`.
Call wholeOrMissing(Call call, std::size_t& halfMissing);

// Stores a genotype read as two labels (each label declared on the marker),
// missing labels as 0, and a half-missing one as wholeOrMissing does.
Call makeCall(Marker& marker, const std::string& first, const std::string& second,
              MissingTest missing, std::size_t& halfMissing);

}  // namespace pedtally::prep
