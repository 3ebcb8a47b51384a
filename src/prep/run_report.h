// The account of a run: written to prep_report.txt and printed.
#pragma once

#include <string>
#include <vector>

namespace pedtally::prep {

class Report {
 public:
  // Identifiers and labels in `text` are the input's bytes: control bytes
  // among them (a terminal's escapes) are written escaped, as \xHH.
  void line(const std::string& text);
  void item(const std::string& text) { line("  - " + text); }
  // A line put before the one at `at` (from 0), for what must stand near
  // the top but is known only later.
  void lineAt(std::size_t at, const std::string& text);
  std::size_t size() const { return lines_.size(); }
  // "name: a (2), b (1)" style list of at most `most` names, then "...".
  static std::string names(const std::vector<std::string>& names, std::size_t most = 10);
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

// The report as printed on the terminal: each line's list of items cut to
// its first few, then "  - ... N more" and `where` ("in prep_report.txt").
std::string terminalView(const std::string& reportText, const std::string& where);

// A number as it is written in the output files and the report: shortest
// of up to 10 significant digits ("0.5", "12", "0.3333333333").
std::string formatNumber(double value);

}  // namespace pedtally::prep
