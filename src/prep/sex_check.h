// The sex check: each individual's sex from the X chromosome, against the
// sex recorded for it.
//
// Over the X markers outside the pseudo-autosomal regions, F is the
// inbreeding coefficient that plink1.9 --check-sex computes: frequencies
// from the founders (both parent columns 0; two alleles at 0.5 where no
// founder allele is counted), a recorded male counted once and only where
// homozygous, and for each individual, over the markers it is typed at that
// are not monomorphic by those frequencies,
//   F = (O(HOM) - E(HOM)) / (N - E(HOM)),
// E(HOM) the sum of each marker's sum of squared allele frequencies. F above
// the male threshold (0.8) says male, below the female one (0.2) female,
// anything else (or no call: F is nan) nothing. Where the input has Y
// markers, the share of them each individual is typed at is kept beside it.
// Heterozygous calls of recorded males on X and Y calls of recorded females
// are counted per individual and per marker: they point at a wrong sex, or
// at a bad marker. None of this changes what the linked model is given.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "prep/dataset.h"
#include "prep/pedigree.h"
#include "prep/run_report.h"

namespace pedtally::prep {

inline constexpr const char* kSexCheckFileName = "sex_check.tsv";

// The pseudo-autosomal regions as plink's --split-x bounds them: an X
// marker at or below `end1`, or at or above `start2`, lies in them (none
// by default: a marker without a position, at 0, counts).
struct ParBounds {
  long long end1 = -1;
  long long start2 = LLONG_MAX;
  std::string name;  // "hg19", "hg38", "none", or "BP1,BP2"
  bool contains(long long bp) const { return bp <= end1 || bp >= start2; }
};

struct SexCheckOptions {
  bool enabled = true;
  double femaleMaxF = 0.2, maleMinF = 0.8;
  bool parGiven = false;  // by --par-build or --par; else by the input
  ParBounds par;
};

// The option values; each returns "" or what was expected instead.
// --par-build: hg18/b36, hg19/b37, hg38/b38 or none.
std::string parseParBuild(const std::string& text, SexCheckOptions& opt);
// --par BP1,BP2: the two bounds, BP1 below BP2.
std::string parseParBounds(const std::string& text, SexCheckOptions& opt);
// --sex-check-f FEMALE,MALE: F below FEMALE is female, above MALE male.
std::string parseSexCheckF(const std::string& text, SexCheckOptions& opt);

// One individual of the input, in its order.
struct SexCall {
  int pedSex = 0;   // as recorded: 1 male, 2 female, 0 unknown
  int snpSex = 0;   // by genotype, the same codes
  double f = 0;     // nan without a call at a marker that counts
  std::size_t xCalls = 0, xHet = 0;  // X markers outside the PAR typed, heterozygous among them
  std::size_t yCalls = 0;
  bool ok() const { return snpSex != 0 && snpSex == pedSex; }
};

struct MarkerCount {
  std::size_t marker;  // index into Dataset::markers
  std::size_t count;
};

struct SexCheck {
  bool checked = false;
  std::string notChecked;  // why there is no check, for the report
  SexCheckOptions options;
  ParBounds par;
  std::string parFrom;     // where the bounds come from
  bool buildUnknown = false;  // positions on a build the input does not name: no bounds
  std::size_t xMarkers = 0, parMarkers = 0, xyMarkers = 0, yMarkers = 0;
  std::size_t polymorphic = 0;  // X markers F counts
  std::size_t frequencyFrom = 0;  // founders, whom the frequencies are counted over
  std::size_t unfounded = 0;      // of the polymorphic, those at 0.5 for want of a founder call
  std::vector<SexCall> people;  // per individual as read
  std::vector<MarkerCount> maleHet;    // X markers with heterozygous calls of recorded males
  std::vector<MarkerCount> femaleY;    // Y markers with calls of recorded females
};

// The check on the individuals and markers as read.
SexCheck checkSex(const Dataset& data, const SexCheckOptions& opt);

// What the report and the run's summary list.
struct SexFindings {
  struct Problem {
    std::string family, id;  // as the source names them
    SexCall call;
    std::string kind;    // "recorded sex differs", "recorded sex unknown", "no X call", "undetermined"
    std::string parent;  // "father", "mother", or empty
    std::size_t children = 0;
    bool roleConflict = false;  // the genotype sex is not the one the role of parent needs
  };
  bool checked = false;
  std::string notChecked;
  bool xAsAutosome = false;  // --keep-nonautosomal wrote X markers for the model
  std::size_t people = 0, ok = 0, xMarkers = 0, yMarkers = 0;
  double femaleMaxF = 0.2, maleMinF = 0.8;
  std::size_t maleHetCalls = 0, femaleYCalls = 0;
  std::vector<Problem> problems;  // in input order
};

// The findings, with the pedigree for each individual's role as a parent.
SexFindings sexFindings(const Dataset& data, const Pedigree& ped, const SexCheck& check,
                        bool xAsAutosome);

// The account in prep_report.txt.
void reportSexCheck(const Dataset& data, const SexCheck& check, const SexFindings& findings,
                    Report& report);

// sex_check.tsv: FID IID PEDSEX SNPSEX STATUS F X_CALLS X_HET, and
// Y_CALL_RATE where the input has Y markers; tab separated, one header line.
std::string sexCheckFile(const Dataset& data, const SexCheck& check);

// F as plink prints it: four significant digits, "nan" for none.
std::string formatF(double f);

}  // namespace pedtally::prep
