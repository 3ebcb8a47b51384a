// Fuzz target: the report's result-file reader in every form (classic,
// tables of named columns, gzip-compressed data inflated as the report
// inflates a result) and the whole page and CSV made from what it reads,
// with a key whose names are markup, checked for unescaped input
// (report_page_check.h); and the same bytes as a run summary. Small limits,
// so that the point sample and the flagged table's bound come into play on
// small inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include <memory>

#include "report/flagged_csv.h"
#include "report/json_reader.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report_page_check.h"
#include "report/result_file.h"
#include "report/result_input.h"
#include "report/run_summary.h"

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
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream raw(bytes);
  // What starts as gzip data does is read inflated, as ResultInput reads it.
  std::unique_ptr<GzipBuffer> gzip;
  std::unique_ptr<std::istream> inflated;
  if (!bytes.empty() && bytes[0] == '\x1f') {
    gzip = std::make_unique<GzipBuffer>(raw);
    inflated = std::make_unique<std::istream>(gzip.get());
    inflated->exceptions(std::ios::badbit);
  }
  std::istream& in = inflated ? *inflated : raw;
  std::ostringstream csv;
  try {
    ResultReader reader(in);
    FlaggedCsv rows(csv, &key, false, reader.lodColumns());
    ReportData d = collect(reader, {8, 1, 5}, [&](const PairRow& r) {
      if (reader.names()) rows.nameFrom(reader.names()->key());
      rows.add(r);
    });
    std::unique_ptr<ResultNames> names = reader.takeNames();
    std::ostringstream page;
    writeHtmlReport(page, d, names ? &names->key() : &key, {"in<put>&.csv", names ? "" : "ids&.csv", names != nullptr});
    pedtally_fuzz::checkPage(page.str());
  } catch (const ResultFileError& e) {
    // One line, whatever bytes the input had.
    if (std::strpbrk(e.what(), "\n\r")) std::abort();
  } catch (const GzipError& e) {
    if (std::strpbrk(e.what(), "\n\r")) std::abort();
  }
  try {
    parseRunSummary(bytes);
  } catch (const JsonError& e) {
    if (std::strpbrk(e.what(), "\n\r")) std::abort();
  }
  return 0;
}
