// The report page.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "files/csv.h"
#include "report/report_data.h"

namespace pedtally::report {

struct PageInfo {
  std::string input;    // the result file, as named on the command line
  std::string keyFile;  // empty without a key
  bool namesInResult = false;  // the rows name people by the study's identifiers
  std::string summaryFile = {};  // the run summary the counts come from; empty for none
};

// A self-contained page: styles, script and data inline, the plots drawn by
// the script from the embedded JSON. `key` may be null.
void writeHtmlReport(std::ostream& out, const ReportData& d, const IdKey* key, const PageInfo& info);

// Text made safe for HTML element content and attribute values.
std::string htmlEscape(std::string_view s);
// A JSON string literal that can sit inside a <script> element: '<', '>'
// and '&' are written as \u escapes.
std::string jsonString(std::string_view s);

// The styles and script of the page of a file with `lodColumns` LOD
// columns (ResultReader::lodColumns).
std::string pageStyle(int lodColumns);
std::string pageScript(int lodColumns);

}  // namespace pedtally::report
