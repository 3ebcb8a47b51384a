// The report page.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "files/csv.h"
#include "report/report_data.h"

namespace pedtally::report {

class SexCheckPanel;

struct PageInfo {
  std::string input;    // the result file, as named on the command line
  std::string keyFile;  // empty without a key
  bool namesInResult = false;  // the rows name people by the study's identifiers
  std::string summaryFile = {};  // the run summary the counts come from; empty for none
  const SexCheckPanel* sexCheck = nullptr;  // the sex check's panel; null for none
};

// A self-contained page: styles, script and data inline, the plots drawn by
// the script from the embedded JSON. `key` may be null.
void writeHtmlReport(std::ostream& out, const ReportData& d, const IdKey* key, const PageInfo& info);

// Text made safe for HTML element content and attribute values.
std::string htmlEscape(std::string_view s);
// A JSON string literal that can sit inside a <script> element: '<', '>'
// and '&' are written as \u escapes.
std::string jsonString(std::string_view s);
// An identifier as the page shows it: whole, or cut to a bounded length
// (whole UTF-8 characters) with an ellipsis, so that the page's size stays
// bounded by its row limits (the CSV has identifiers whole).
std::string pageLabel(const std::string& s);

// The styles and script of the page of a file with `lodColumns` LOD
// columns (ResultReader::lodColumns), with the sex-check panel's or not.
std::string pageStyle(int lodColumns, bool sexCheck = false);
std::string pageScript(int lodColumns, bool sexCheck = false);

}  // namespace pedtally::report
