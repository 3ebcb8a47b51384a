// The sex check of a result's samples: sex_check.tsv, which pedtally-prep
// and pedtally --bfile write beside their outputs, or plink1.9's own
// .sexcheck.
//
// One header line of named columns, then one line per sample. The columns
// are found by name: FID IID PEDSEX SNPSEX STATUS F must be there (plink's
// .sexcheck columns: PEDSEX and SNPSEX 1 male, 2 female, 0 unknown; STATUS
// OK or PROBLEM; F a number or nan); X_CALLS and X_HET (the sample's called
// and heterozygous markers on X outside the pseudo-autosomal regions) come
// together or not at all, and Y_CALL_RATE where the input had Y markers.
// Columns of other names are passed over. A header with a tab makes the
// file tab-separated (identifiers may then hold blanks); without one the
// fields are separated by runs of blanks, as plink pads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/csv.h"
#include "report/members.h"

namespace pedtally::report {

struct SexCheckSample {
  SourceId id;  // FID and IID, the study's identifiers
  int pedSex = 0;  // recorded: 1 male, 2 female, 0 unknown
  int snpSex = 0;  // from the genotypes, likewise
  bool problem = false;  // STATUS PROBLEM
  double f = std::numeric_limits<double>::quiet_NaN();
  std::int64_t xCalls = -1, xHet = -1;  // -1 where the file has no such columns
  double yCallRate = std::numeric_limits<double>::quiet_NaN();  // nan where it has none

  // Whether the genotypes leave the sample's sex in doubt: its recorded sex
  // is not the one they give, or they give none.
  bool uncertain() const { return problem || snpSex == 0; }
};

class SexCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SexCheck {
 public:
  // Reads the whole file. Throws SexCheckError ("line N: ..."), one line.
  static SexCheck read(std::istream& in);

  const std::vector<SexCheckSample>& samples() const { return samples_; }
  bool hasXCounts() const { return xCounts_; }
  bool hasY() const { return y_; }
  // The index of the sample with these identifiers, or npos.
  std::size_t indexOf(std::string_view family, std::string_view individual) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Whether a result without names of its own meets the samples by its
  // numbers: for a file named by --sex-check only. The one beside a result
  // is written with the study's identifiers, which pedtally's numbers are
  // not (the conversion renumbers), so it is met through a key or not at all.
  bool matchNumbers = true;

 private:
  std::vector<SexCheckSample> samples_;
  std::unordered_map<std::string, std::size_t> index_;  // FID, a NUL and IID
  bool xCounts_ = false;
  bool y_ = false;
};

// The sample a member of a pair is, or null. Where the pair's names come
// from a key (`keyed`), by the member's source identifiers; else by its
// numbers as FID and IID, the result having no other names, where the
// check's matchNumbers allows.
const SexCheckSample* sampleOf(const SexCheck& check, const Member& m, bool keyed);

// Sexes as the page and the CSV name them: 1 "male", 2 "female", else "unknown".
const char* sexName(int sex);

// Why the sample's sex is in doubt ("recorded male, genotypes female",
// "no call from the genotypes", ...); empty where it is not.
std::string sexDoubt(const SexCheckSample& s);

}  // namespace pedtally::report
