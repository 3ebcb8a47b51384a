/*
 * Collects the lines of a run's report, joins them into one text and shortens that text for the
 * terminal. Text is escaped as it enters Report, so a newline in the joined text ends a report
 * line and terminalView can split on it. The shortening works on the finished text, which leaves
 * the full report untouched.
 */
#include "prep/run_report.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "prep/line_reader.h"

namespace pedtally::prep {

void Report::line(const std::string& text) { lines_.push_back(escaped(text)); }

void Report::lineAt(std::size_t at, const std::string& text) {
  // A position past the end is clamped, so the line is then appended.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines_.size())), escaped(text));
}

std::string Report::names(const std::vector<std::string>& list, std::size_t most) {
  std::string s;
  for (std::size_t i = 0; i < list.size() && i < most; ++i) s += (i ? ", " : "") + list[i];
  // With 12 names and a limit of 10, the list ends in ", ... (2 more)".
  if (list.size() > most) s += ", ... (" + std::to_string(list.size() - most) + " more)";
  return s;
}

std::string Report::text() const {
  std::string s;
  for (const std::string& l : lines_) s += l + "\n";
  return s;
}

std::string terminalView(const std::string& reportText, const std::string& where) {
  constexpr std::size_t kShown = 5;
  std::string out, line;
  std::size_t run = 0;  // items in a row so far
  auto flush = [&] {
    if (run > kShown) out += "  - ... " + std::to_string(run - kShown) + " more " + where + "\n";
    run = 0;
  };
  std::size_t start = 0;
  while (start < reportText.size()) {
    std::size_t end = reportText.find('\n', start);
    if (end == std::string::npos) end = reportText.size();
    line.assign(reportText, start, end - start);
    start = end + 1;
    if (line.compare(0, 4, "  - ") == 0) {
      // Items past the fifth are still counted: a run of 8 prints 5, and flush then adds "... 3
      // more".
      if (++run <= kShown) out += line + "\n";
      continue;
    }
    flush();
    out += line + "\n";
  }
  // A run of items that ends the text has no later line to close it.
  flush();
  return out;
}

std::string formatNumber(double value) {
  char buf[32];
  // The comparison also holds for negative zero, which would otherwise print as "-0".
  std::snprintf(buf, sizeof buf, "%.10g", value == 0 ? 0.0 : value);
  return buf;
}

}  // namespace pedtally::prep
