// The report page's sex-check panel: each sample's F (or X heterozygosity)
// against its recorded sex, the samples whose sex the genotypes leave in
// doubt, and the flagged pairs with such a sample, which the flagged table
// marks. The page has it only where there is a sex check, and is otherwise
// the page it was without one, byte for byte.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "files/csv.h"
#include "report/report_data.h"
#include "report/sex_check.h"

namespace pedtally::report {

class SexCheckPanel {
 public:
  // `file`: the sex check's name, as the page shows it.
  SexCheckPanel(SexCheck check, std::string file);

  // Counts a flagged row of the result against the samples its members
  // are, named through `key` (null where the rows have no key).
  void countFlagged(const PairRow& r, const IdKey* key);

  const SexCheck& check() const { return check_; }
  const std::string& file() const { return file_; }
  // The flagged pairs the sample is in.
  std::int64_t flaggedOf(std::size_t sample) const { return flagged_[sample]; }
  // The flagged pairs with at least one sample of uncertain sex.
  std::int64_t flaggedUncertain() const { return flaggedUncertain_; }

 private:
  SexCheck check_;
  std::string file_;
  std::vector<std::int64_t> flagged_;
  std::int64_t flaggedUncertain_ = 0;
};

// The page's name of each sample ("FAMILY/INDIVIDUAL", as the page's
// address names an individual), where one of the page's rows has it: else
// empty. `key` as the page's.
std::vector<std::string> samplesOnPage(const SexCheckPanel& panel, const ReportData& d, const IdKey* key);

// The panel's section; `matched` says in HTML how the samples were matched
// to the pairs.
void writeSexCheckSection(std::ostream& out, const SexCheckPanel& panel, const std::vector<std::string>& onPage,
                          const std::string& matched);
// The panel's member of the page's data, with the comma before it.
void writeSexCheckJson(std::ostream& out, const SexCheckPanel& panel, const std::vector<std::string>& onPage);

// The panel's styles and script, which the page's own take in where it has
// the panel (page_assets.cpp).
extern const char kSexCheckCss[];
extern const char kSexCheckJs[];

}  // namespace pedtally::report
