#include "report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "members.h"

namespace pedtally::report {

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + '"';
}

namespace {

// A number for the data-v attribute that the table sorting reads.
std::string sortValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  return formatLod(v);
}

std::string percent(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return "0%";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * double(part) / double(whole));
  return buf;
}

void writeMemberCell(std::ostream& out, const Member& m, bool withKey) {
  out << "<td data-v=\"" << htmlEscape(m.label()) << "\">";
  if (withKey) {
    out << (m.source ? htmlEscape(m.label()) : "<span class=\"muted\">not in key</span>")
        << " <span class=\"num\">" << m.numeric() << "</span>";
  } else {
    out << m.numeric();
  }
  out << "</td>";
}

void writeCard(std::ostream& out, const std::string& value, const char* caption,
               const char* cls = "") {
  out << "<div class=\"card " << cls << "\"><div class=\"value\">" << value
      << "</div><div class=\"caption\">" << caption << "</div></div>\n";
}

void writeSummary(std::ostream& out, const ReportData& d) {
  out << "<section id=\"summary\"><h2>Summary</h2><div class=\"summary-grid\"><div "
         "class=\"cards\">\n";
  writeCard(out, std::to_string(d.pairs), "pairs compared");
  writeCard(out, std::to_string(d.flagged) + " <small>(" + percent(d.flagged, d.pairs) + ")</small>",
            "flagged pairs", d.flagged ? "alert" : "");
  writeCard(out, std::to_string(d.families), "families");
  writeCard(out, std::to_string(d.nonFiniteRows), "pairs with an infinite or undefined LOD");
  out << "</div>\n<div><h3 class=\"first\">Putative against inferred relationship</h3>\n"
      << "<table id=\"crosstab\" class=\"crosstab\"><thead><tr><th>putative \\ inferred</th>";
  for (int c = 0; c < kLodColumns; ++c) out << "<th>" << kRelationshipNames[c] << "</th>";
  out << "<th>total</th></tr></thead><tbody>\n";
  std::array<std::int64_t, kLodColumns> colTotal{};
  for (int p = 0; p < kRelationships; ++p) {
    const auto& row = d.crosstab[p];
    std::int64_t total = 0;
    for (auto n : row) total += n;
    if (p == kOther && total == 0) continue;
    out << "<tr><th>" << kRelationshipNames[p] << "</th>";
    for (int c = 0; c < kLodColumns; ++c) {
      colTotal[c] += row[c];
      const char* cls = row[c] == 0 ? "zero" : p == c ? "agree" : "disagree";
      out << "<td class=\"" << cls << "\">" << row[c] << "</td>";
    }
    out << "<td class=\"total\">" << total << "</td></tr>\n";
  }
  out << "</tbody><tfoot><tr><th>total</th>";
  for (auto n : colTotal) out << "<td class=\"total\">" << n << "</td>";
  out << "<td class=\"total\">" << d.pairs << "</td></tr></tfoot></table>\n"
      << "<p class=\"note\">Green: the markers agree with the pedigree. Amber: they point to "
         "another relationship; a pair is flagged only when the putative relationship's LOD is "
         "more than 2 below the best.</p></div></div></section>\n";
}

std::string pairCount(std::int64_t n) { return std::to_string(n) + (n == 1 ? " pair" : " pairs"); }

// How many pairs of each class there are and how many are drawn.
void writeDrawnClasses(std::ostream& out, const ReportData& d) {
  out << "<details><summary>Pairs drawn per class</summary><table id=\"drawn-classes\" "
         "class=\"data\"><thead><tr><th>putative</th><th>inferred</th><th>flagged</th><th "
         "class=\"n\">pairs</th><th class=\"n\">drawn</th></tr></thead><tbody>\n";
  for (int c = 0; c < kClasses; ++c) {
    const ClassCount& n = d.classes[c];
    if (n.pairs == 0) continue;
    out << "<tr><td>" << kRelationshipNames[c / 2 / kLodColumns] << "</td><td>"
        << kRelationshipNames[c / 2 % kLodColumns] << "</td><td>" << (c % 2 ? "yes" : "no")
        << "</td><td class=\"n\">" << n.pairs << "</td><td class=\"n\">" << n.drawn
        << "</td></tr>\n";
  }
  out << "</tbody></table></details>\n";
}

void writeScatterSection(std::ostream& out, const ReportData& d) {
  out << "<section id=\"plots\"><h2>Allele sharing</h2>\n<p class=\"note\" id=\"shown\">"
      << d.points.size() << " of " << pairCount(d.plottable) << " drawn.";
  if (static_cast<std::int64_t>(d.points.size()) < d.plottable) {
    out << " At most " << d.pointLimit
        << " points are drawn: each class of putative and inferred relationship, flagged or "
           "not, gets an equal share of them, a class smaller than its share is drawn whole, "
           "and the rest of a class is a random sample (seed "
        << d.seed << ").";
  }
  if (d.noCoordinates) {
    out << " " << pairCount(d.noCoordinates) << " with no typed markers cannot be drawn.";
  }
  out << "</p>\n";
  writeDrawnClasses(out, d);
  out << "<div class=\"plot-row\"><div class=\"plot\"><svg id=\"scatter\" "
         "role=\"img\" aria-label=\"Share of markers IBS 0 against share IBS 2\"></svg></div>"
         "<div id=\"legend\" class=\"legend\"></div></div>\n"
      << "<h3>Shortfall of the putative relationship</h3>\n<p class=\"note\">Per pair, the best "
         "LOD minus the putative relationship's LOD (0 when the pedigree's relationship is the "
         "most likely), for all "
      << d.pairs
      << " pairs. Pairs beyond the dashed line at 2 are flagged. Bar heights are on a "
         "logarithmic scale; pairs put down as \"other\" have no such value.</p>\n"
         "<div class=\"plot\"><svg id=\"shortfall\" role=\"img\" aria-label=\"Histogram of the "
         "shortfall by putative relationship\"></svg></div>\n<p class=\"note\" "
         "id=\"shortfall-extra\"></p></section>\n";
}

void writeFlaggedTable(std::ostream& out, const ReportData& d, const IdKey* key) {
  out << "<section id=\"flagged-section\"><h2>Flagged pairs (" << d.flagged << ")</h2>\n";
  if (d.tableRows.empty()) {
    out << "<p class=\"note\">No pair is flagged.</p></section>\n";
    return;
  }
  out << "<p class=\"note\" id=\"table-note\">";
  if (static_cast<std::int64_t>(d.tableRows.size()) < d.flagged) {
    out << "The " << d.tableRows.size() << " of the " << d.flagged
        << " flagged pairs whose putative relationship falls furthest short of the best. ";
  }
  out << "Sorted by shortfall, largest first; click a column header to sort.</p>\n<div class=\"scroll\"><table "
         "id=\"flagged\" class=\"sortable data\"><thead><tr><th>individual 1</th><th>individual "
         "2</th><th>putative</th><th>inferred</th>"
         "<th data-type=\"num\">IBS 0</th><th data-type=\"num\">IBS 1</th><th "
         "data-type=\"num\">IBS 2</th><th data-type=\"num\">n typed</th>"
         "<th data-type=\"num\">LOD MZ</th><th data-type=\"num\">LOD P/O</th><th "
         "data-type=\"num\">LOD FS</th><th data-type=\"num\">LOD HS</th><th "
         "data-type=\"num\">LOD U</th><th data-type=\"num\">shortfall</th></tr></thead><tbody>\n";
  for (const PairRow& r : d.tableRows) {
    auto [a, b] = members(r, key);
    out << "<tr>";
    writeMemberCell(out, a, key != nullptr);
    writeMemberCell(out, b, key != nullptr);
    out << "<td><span class=\"dot r" << r.putative << "\"></span>"
        << kRelationshipNames[r.putative] << "</td><td>" << kRelationshipNames[r.inferred]
        << "</td>";
    for (int v : r.ibs) out << "<td class=\"n\">" << v << "</td>";
    out << "<td class=\"n\">" << r.nTyped << "</td>";
    for (int k = 0; k < kLodColumns; ++k) {
      out << "<td class=\"n" << (k == r.putative ? " put" : "") << "\" data-v=\""
          << sortValue(r.lod[k]) << "\">" << formatLod(r.lod[k]) << "</td>";
    }
    out << "<td class=\"n\" data-v=\"" << sortValue(r.shortfall()) << "\">"
        << formatLod(r.shortfall()) << "</td></tr>\n";
  }
  out << "</tbody></table></div></section>\n";
}

void writeFamilyTable(std::ostream& out, const ReportData& d, const IdKey* key) {
  std::vector<std::pair<int, FamilyTally>> fams(d.perFamily.begin(), d.perFamily.end());
  std::stable_sort(fams.begin(), fams.end(),
                   [](const auto& x, const auto& y) { return x.second.flagged > y.second.flagged; });
  out << "<section id=\"families-section\"><h2>Flagged pairs per family</h2>\n<p class=\"note\">A "
         "pair between two families counts for both.</p>\n<div class=\"scroll short\"><table "
         "id=\"families\" class=\"sortable data\"><thead><tr><th data-type=\"num\">family</th>";
  if (key) out << "<th>source family</th>";
  out << "<th data-type=\"num\">pairs</th><th data-type=\"num\">flagged</th><th "
         "data-type=\"num\">share flagged</th></tr></thead><tbody>\n";
  for (const auto& [fam, t] : fams) {
    out << "<tr" << (t.flagged ? " class=\"has-flags\"" : "") << "><td class=\"n\">" << fam
        << "</td>";
    if (key) {
      const std::string* name = key->familyName(fam);
      out << "<td>" << (name ? htmlEscape(*name) : "<span class=\"muted\">not in key</span>")
          << "</td>";
    }
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", t.pairs ? double(t.flagged) / double(t.pairs) : 0.0);
    out << "<td class=\"n\">" << t.pairs << "</td><td class=\"n\">" << t.flagged
        << "</td><td class=\"n\" data-v=\"" << share << "\">" << percent(t.flagged, t.pairs)
        << "</td></tr>\n";
  }
  out << "</tbody></table></div></section>\n";
}

void writeJson(std::ostream& out, const ReportData& d, const IdKey* key) {
  out << "{\"relationships\":[";
  for (int i = 0; i < kRelationships; ++i) out << (i ? "," : "") << jsonString(kRelationshipNames[i]);
  // Per point: fam1, ind1, fam2, ind2, IBS 0, 1, 2, n typed, putative, inferred,
  // flagged, five LODs as written in the file, then the two source labels
  // (null without a key entry).
  out << "],\n\"points\":[";
  bool first = true;
  for (const PairRow& r : d.points) {
    out << (first ? "\n[" : ",\n[") << r.fam1 << ',' << r.ind1 << ',' << r.fam2 << ',' << r.ind2;
    for (int v : r.ibs) out << ',' << v;
    out << ',' << r.nTyped << ',' << r.putative << ',' << r.inferred << ',' << (r.flagged ? 1 : 0);
    for (double v : r.lod) out << ',' << jsonString(formatLod(v));
    auto [a, b] = members(r, key);
    for (const Member& m : {a, b}) out << ',' << (m.source ? jsonString(m.label()) : "null");
    out << ']';
    first = false;
  }
  const ShortfallHistogram& h = d.shortfall;
  out << "],\n\"shortfall\":{\"binWidth\":" << ShortfallHistogram::kBinWidth << ",\"counts\":[";
  for (int p = 0; p < kLodColumns; ++p) {
    out << (p ? "," : "") << '[';
    for (int b = 0; b < ShortfallHistogram::kBins; ++b) out << (b ? "," : "") << h.counts[p][b];
    out << ']';
  }
  out << "],\"infinite\":[";
  for (int p = 0; p < kLodColumns; ++p) out << (p ? "," : "") << h.infinite[p];
  out << "],\"nan\":[";
  for (int p = 0; p < kLodColumns; ++p) out << (p ? "," : "") << h.nan[p];
  out << "]}}";
}

}  // namespace

void writeHtmlReport(std::ostream& out, const ReportData& d, const IdKey* key, const PageInfo& info) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>PedTally report: "
      << htmlEscape(info.input) << "</title>\n<style>\n" << kPageCss << "</style>\n</head>\n<body>\n"
      << "<header><h1>PedTally relationship report</h1><p class=\"sub\">Result file <code>"
      << htmlEscape(info.input) << "</code>";
  if (!info.keyFile.empty()) {
    out << " &middot; identifiers from <code>" << htmlEscape(info.keyFile) << "</code> ("
        << key->size() << " individuals)";
  }
  out << "</p></header>\n<main>\n";
  writeSummary(out, d);
  writeScatterSection(out, d);
  writeFlaggedTable(out, d, key);
  writeFamilyTable(out, d, key);
  out << "</main>\n<div id=\"tip\" class=\"tip\" hidden></div>\n"
         "<script type=\"application/json\" id=\"report-data\">";
  writeJson(out, d, key);
  out << "</script>\n<script>\n" << kPageJs << "</script>\n</body>\n</html>\n";
}

}  // namespace pedtally::report
