// What the report's fuzz targets check on every page they make: text from
// the inputs never reaches the markup unescaped. Outside the page's fixed
// styles and script, every '<' opens or closes an element the page writer
// uses and every '&' starts an entity it writes; the embedded data holds no
// '<', '>' or '&' at all; there are exactly the two script elements. A
// failed check aborts, which libFuzzer reports as a crash.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_page.h"

namespace pedtally_fuzz {

[[noreturn]] inline void pageFault(const char* what, const std::string& page, std::size_t at) {
  std::fprintf(stderr, "unescaped input in the page: %s at byte %zu: \"%s\"\n", what, at,
               page.substr(at < 60 ? 0 : at - 60, 160).c_str());
  std::abort();
}

inline std::size_t countOf(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The element names of the page, in order ("/x" for a closing tag).
inline std::vector<std::string> tagsOf(const std::string& page) {
  std::vector<std::string> tags;
  for (auto p = page.find('<'); p != std::string::npos; p = page.find('<', p + 1)) {
    std::size_t end = p + 1;
    while (end < page.size() && (std::isalnum(static_cast<unsigned char>(page[end])) ||
                                 page[end] == '/' || page[end] == '!')) {
      ++end;
    }
    tags.push_back(page.substr(p + 1, end - p - 1));
  }
  return tags;
}

// Checks the page and returns it with its fixed styles and script removed.
inline std::string checkPage(std::string page) {
  // The page of a file of five LOD columns or of one with the extended ones.
  const int lods = page.find("\"lodColumns\":" + std::to_string(pedtally::report::kMaxLodColumns) + ",") !=
                           std::string::npos
                       ? pedtally::report::kMaxLodColumns
                       : pedtally::report::kLodColumns;
  // With the sex-check panel's styles and script where the data has it (a
  // raw line end cannot be inside a JSON string).
  const bool sexCheck = page.find(",\n\"sexCheck\":{") != std::string::npos;
  for (const std::string& fixed :
       {pedtally::report::pageStyle(lods, sexCheck), pedtally::report::pageScript(lods, sexCheck)}) {
    auto at = page.find(fixed);
    if (at == std::string::npos) pageFault("the fixed styles or script are missing", page, 0);
    page.erase(at, fixed.size());
  }
  if (countOf(page, "<script") != 2 || countOf(page, "</script") != 2) {
    pageFault("not exactly two script elements", page, page.find("<script"));
  }
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  auto data = page.find(open);
  if (data == std::string::npos) pageFault("no data block", page, 0);
  data += open.size();
  auto dataEnd = page.find("</script>", data);
  auto bad = page.find_first_of("<>&", data);
  if (bad < dataEnd) pageFault("markup character in the data", page, bad);

  static const std::set<std::string> elements = {
      "!DOCTYPE", "html", "head", "meta", "title", "style", "body", "header", "h1", "h2",
      "h3", "h4", "p", "code", "main", "section", "div", "span", "small", "table", "thead",
      "tbody", "tfoot", "tr", "th", "td", "svg", "canvas", "script", "details", "summary",
      "input", "select", "option", "label", "button", "a", "b", "abbr"};
  for (auto p = page.find('<'); p != std::string::npos; p = page.find('<', p + 1)) {
    if (p >= data && p < dataEnd) continue;
    std::size_t start = p + 1 + (p + 1 < page.size() && page[p + 1] == '/');
    std::size_t end = start;
    while (end < page.size() && (std::isalnum(static_cast<unsigned char>(page[end])) || page[end] == '!')) ++end;
    if (!elements.count(page.substr(start, end - start))) pageFault("unknown element", page, p);
  }
  static const std::string_view entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&middot;"};
  for (auto p = page.find('&'); p != std::string::npos; p = page.find('&', p + 1)) {
    bool known = false;
    for (std::string_view e : entities) known = known || std::string_view(page).substr(p, e.size()) == e;
    if (!known) pageFault("a bare '&'", page, p);
  }
  return page;
}

}  // namespace pedtally_fuzz
