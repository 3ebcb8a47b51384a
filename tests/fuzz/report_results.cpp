// Fuzz target: the report's result-file reader and the whole page and CSV
// made from what it reads, with a key whose names are markup, checked for
// unescaped input (report_page_check.h). Small limits, so that the point
// sample and the flagged table's bound come into play on small inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "report/flagged_csv.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report_page_check.h"
#include "report/result_file.h"

namespace {

pedtally::IdKey markupKey() {
  std::string text = "family,individual,source_family,source_individual\n";
  for (int f = -1; f <= 3; ++f) {
    for (int i = -1; i <= 12; ++i) {
      text += std::to_string(f) + "," + std::to_string(i) + ",\"<b>&F" + std::to_string(f) +
              "\",\"</script><img src=x onerror=alert(" + std::to_string(i) + ")>\"\"'&amp;\"\n";
    }
  }
  std::istringstream in(text);
  return pedtally::IdKey::read(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pedtally;
  using namespace pedtally::report;
  static const IdKey key = markupKey();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream csv;
  try {
    ResultReader reader(in);
    FlaggedCsv rows(csv, &key);
    ReportData d = collect(reader, {8, 1, 5}, [&](const PairRow& r) { rows.add(r); });
    std::ostringstream page;
    writeHtmlReport(page, d, &key, {"in<put>&.csv", "ids&.csv"});
    pedtally_fuzz::checkPage(page.str());
  } catch (const ResultFileError& e) {
    // One line, whatever bytes the input had.
    if (std::strpbrk(e.what(), "\n\r")) std::abort();
  }
  return 0;
}
