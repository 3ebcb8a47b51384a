/*
 * Turns lists, collected lines and numbers into text.
 */
#include "report.h"

#include <cstdio>

namespace prep {

std::string Report::names(const std::vector<std::string>& list, std::size_t most) {
  std::string s;
  for (std::size_t i = 0; i < list.size() && i < most; ++i) s += (i ? ", " : "") + list[i];
  // Seven names with a limit of 5 end in ", ... (2 more)".
  if (list.size() > most) s += ", ... (" + std::to_string(list.size() - most) + " more)";
  return s;
}

std::string Report::text() const {
  std::string s;
  for (const std::string& l : lines_) s += l + "\n";
  return s;
}

std::string formatNumber(double value) {
  char buf[32];
  // Negative zero equals 0, so it prints as "0", not "-0".
  std::snprintf(buf, sizeof buf, "%.10g", value == 0 ? 0.0 : value);
  return buf;
}

}  // namespace prep
