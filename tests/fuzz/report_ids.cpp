// Fuzz target: the report's key reader (pedtally_ids.csv) and a page and
// CSV made with the key it reads. Beyond the checks of report_page_check.h,
// the page must have the same elements, in the same order, as the page made
// with the key's names replaced by plain letters: no name adds markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "files/csv.h"
#include "report/flagged_csv.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report_page_check.h"
#include "report_small_result.h"
#include "report/result_file.h"

namespace {

std::string pageWith(const pedtally::IdKey& key, std::ostream& csv) {
  using namespace pedtally;
  using namespace pedtally::report;
  static const std::string file = pedtally_fuzz::smallResultFile();
  std::istringstream in(file);
  ResultReader reader(in);
  FlaggedCsv rows(csv, &key);
  ReportData d = collect(reader, {40, 1, 30}, [&](const PairRow& r) { rows.add(r); });
  std::ostringstream page;
  writeHtmlReport(page, d, &key, {"pedtally_out.csv", "pedtally_ids.csv"});
  return page.str();
}

// The key file with every source name replaced by "n" (and the records
// that are not four fields left as they are), for the same read.
std::string plainNames(const std::string& text) {
  using namespace pedtally;
  using namespace pedtally::report;
  std::istringstream in(text);
  CsvReader csv(in);
  std::ostringstream out;
  bool header = true;
  while (auto rec = csv.next()) {
    if (!header && rec->size() == 4) {
      (*rec)[2].assign(1, 'n');
      (*rec)[3].assign(1, 'n');
    }
    header = false;
    writeCsvRecord(out, *rec);
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pedtally;
  using namespace pedtally::report;
  const std::string text(reinterpret_cast<const char*>(data), size);
  IdKey key;
  try {
    std::istringstream in(text);
    key = IdKey::read(in);
  } catch (const CsvError& e) {
    if (std::strpbrk(e.what(), "\n\r")) std::abort();
    return 0;
  }
  std::ostringstream csv;
  const std::string page = pedtally_fuzz::checkPage(pageWith(key, csv));

  IdKey plain;
  try {
    std::istringstream in(plainNames(text));
    plain = IdKey::read(in);
  } catch (const CsvError&) {
    return 0;  // the rewritten file reads differently (a byte order mark, a bare CR): no comparison
  }
  std::ostringstream csv2;
  if (pedtally_fuzz::tagsOf(page) != pedtally_fuzz::tagsOf(pedtally_fuzz::checkPage(pageWith(plain, csv2)))) {
    std::fprintf(stderr, "the key's names changed the page's elements\n");
    std::abort();
  }
  return 0;
}
