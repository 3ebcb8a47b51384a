// Fuzz target: the report's sex-check reader (sex_check.tsv, plink1.9's
// .sexcheck) and the page and CSV made with what it reads, over a small
// result, its samples matched to the pairs twice: by the rows' numbers (no
// key) and through a key naming individual I of family F "F"/"I" with a
// letter before each. The page is checked for unescaped input
// (report_page_check.h); a refusal is one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files/csv.h"
#include "report/flagged_csv.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report/result_file.h"
#include "report/sex_check.h"
#include "report/sex_check_panel.h"
#include "report_page_check.h"
#include "report_small_result.h"

namespace {

pedtally::IdKey letterKey() {
  pedtally::IdKey key;
  for (int f = 0; f <= 3; ++f) {
    for (int i = 0; i <= 4; ++i) {
      pedtally::SourceId id{"F", "I"};
      id.family += std::to_string(f);
      id.individual += std::to_string(i);
      key.add(f, i, id);
    }
  }
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pedtally;
  using namespace pedtally::report;
  static const std::string result = pedtally_fuzz::smallResultFile();
  static const IdKey key = letterKey();
  const std::string text(reinterpret_cast<const char*>(data), size);
  SexCheck check;
  try {
    std::istringstream in(text);
    check = SexCheck::read(in);
  } catch (const SexCheckError& e) {
    if (std::strpbrk(e.what(), "\n\r")) std::abort();
    return 0;
  }
  for (const IdKey* k : {static_cast<const IdKey*>(nullptr), &key}) {
    SexCheckPanel panel(check, "sex<check>&.tsv");
    std::istringstream in(result);
    ResultReader reader(in);
    std::ostringstream csv;
    FlaggedCsv rows(csv, k, false, reader.lodColumns(), &panel.check());
    ReportData d = collect(reader, {40, 1, 30}, [&](const PairRow& r) {
      panel.countFlagged(r, k);
      rows.add(r);
    });
    std::ostringstream page;
    writeHtmlReport(page, d, k, {"pedtally_out.csv", k ? "ids&.csv" : "", false, "", &panel});
    pedtally_fuzz::checkPage(page.str());
  }
  return 0;
}
