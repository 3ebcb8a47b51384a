/*
 * Writes the whole report as one HTML page, section by section, straight to the stream. The
 * summary, the drawn classes and the family table are finished markup; the plots, the flagged
 * table and the individual view are empty frames, whose rows follow in a JSON block near the end
 * of the page, ahead of the script. File names and identifiers pass through htmlEscape on their
 * way into markup and through jsonString on their way into the JSON. A missing key is a null
 * pointer.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "report/csp_hash.h"
#include "report/members.h"
#include "report/sex_check_panel.h"

namespace pedtally::report {

// Replaces in a single pass, so the ampersands it adds are not escaped a second time. Both quote
// characters are covered, so the result also fits inside a quoted attribute, as the crosstab's
// tooltips need. Other bytes, UTF-8 included, pass unchanged.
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
    // Unsigned, because a UTF-8 byte of 0x80 or more in a signed char would be negative and be
    // taken for a control character below 0x20.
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

// Identifiers longer than this are cut in the page.
constexpr std::size_t kLabelBytes = 200;

std::string pageLabel(const std::string& s) {
  if (s.size() <= kLabelBytes) return s;
  // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx), so no
  // character is split. With a three-byte character at offsets 198 to 200, the cut moves from 200
  // to 198. The three bytes appended afterwards come on top of the limit.
  std::size_t cut = kLabelBytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + "\xE2\x80\xA6";
}

namespace {

// The page's index of a relationship: its LOD column's position, and
// "other" right after the file's last one (for a file of five, the code).
int pageIndex(int code, int lodColumns) { return code == kOther ? lodColumns : scoredPosition(code); }


// The putative slots a file can use, in the page's order.
std::vector<int> putativeSlots(int lodColumns) {
  // Scored relationships use their position as slot, but the slot of "other" does not depend on
  // the file's column count, so it is added on its own. Scored positions at or beyond lodColumns
  // are left out.
  std::vector<int> slots;
  for (int p = 0; p < lodColumns; ++p) slots.push_back(p);
  slots.push_back(putativeSlot(kOther));
  return slots;
}

std::string percent(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return "0%";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * double(part) / double(whole));
  return buf;
}

// Neither the value nor the caption is escaped, since the flagged card passes markup in its value.
// Free text has to be escaped by the caller, as writeSummary does with the keep setting.
void writeCard(std::ostream& out, const std::string& value, const char* caption,
               const char* cls = "") {
  out << "<div class=\"card " << cls << "\"><div class=\"value\">" << value
      << "</div><div class=\"caption\">" << caption << "</div></div>\n";
}

void writeSummary(std::ostream& out, const ReportData& d, const PageInfo& info) {
  out << "<section id=\"summary\"><h2>Summary</h2><div class=\"summary-grid\"><div "
         "class=\"cards\">\n";
  // The run's counts where its summary speaks for the file, else the rows'.
  const std::int64_t compared = d.summary ? d.summary->compared : d.pairs;
  // Both counts come from the same source, so the percentage never mixes the run's totals with the
  // rows of a shortened file.
  const std::int64_t flagged = d.summary ? d.summary->flagged : d.flagged;
  writeCard(out, std::to_string(compared), "pairs compared");
  writeCard(out, std::to_string(flagged) + " <small>(" + percent(flagged, compared) + ")</small>",
            "flagged pairs", flagged ? "alert" : "");
  // A result can hold fewer rows than the run compared; with 1000 compared and 40 written, the
  // cards show both numbers.
  if (d.summary && d.pairs != compared) {
    const std::string caption =
        d.summary->keep.empty() ? "rows in the result" : "rows in the result (--keep " + htmlEscape(d.summary->keep) + ")";
    writeCard(out, std::to_string(d.pairs), caption.c_str());
  }
  if (d.familyBlocks) {
    writeCard(out, std::to_string(d.families), "families");
  } else {
    writeCard(out, std::to_string(d.familiesWithPairs), "families with a pair");
  }
  writeCard(out, std::to_string(d.nonFiniteRows), "pairs with an infinite or undefined LOD");
  out << "</div>\n";
  if (!info.summaryFile.empty()) {
    out << "<p class=\"note\" id=\"summary-source\">Pairs compared and flagged from the run's summary <code>"
        << htmlEscape(info.summaryFile) << "</code>; the table, plots and lists are of the "
        << d.pairs << " rows in the result.</p>\n";
  }
  out << "<div><h3 class=\"first\">Putative against inferred relationship</h3>\n"
      << "<table id=\"crosstab\" class=\"crosstab\"><thead><tr><th>putative \\ inferred</th>";
  // Eleven columns of full names would not fit: the short labels, the names as tooltips.
  for (int c = 0; c < d.lodColumns; ++c) {
    const int code = scoredCode(c);
    if (d.lodColumns > kLodColumns) {
      out << "<th title=\"" << htmlEscape(relationshipName(code)) << "\">" << htmlEscape(relationshipShortLabel(code)) << "</th>";
    } else {
      out << "<th>" << relationshipName(code) << "</th>";
    }
  }
  out << "<th>total</th></tr></thead><tbody>\n";
  std::array<std::int64_t, kMaxLodColumns> colTotal{};
  for (int p : putativeSlots(d.lodColumns)) {
    const auto& row = d.crosstab[p];
    std::int64_t total = 0;
    for (auto n : row) total += n;
    // The row for "other" appears only when it has pairs; a scored relationship keeps its row even
    // at zero.
    if (slotCode(p) == kOther && total == 0) continue;
    out << "<tr><th>" << relationshipName(slotCode(p)) << "</th>";
    for (int c = 0; c < d.lodColumns; ++c) {
      colTotal[c] += row[c];
      // Slots of scored relationships and columns share one numbering, so p == c is the diagonal.
      // Zero is tested first, so an empty cell on the diagonal is marked zero, not agree.
      const char* cls = row[c] == 0 ? "zero" : p == c ? "agree" : "disagree";
      out << "<td class=\"" << cls << "\">" << row[c] << "</td>";
    }
    out << "<td class=\"total\">" << total << "</td></tr>\n";
  }
  out << "</tbody><tfoot><tr><th>total</th>";
  for (int c = 0; c < d.lodColumns; ++c) out << "<td class=\"total\">" << colTotal[c] << "</td>";
  // collect adds one crosstab entry per row read, so d.pairs is the grand total here, even where
  // the first card shows the run's larger count.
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
  // A class index packs three values: 2 * (slot * kMaxLodColumns + inferred position) + flagged.
  // Index 2 * (kMaxLodColumns + 3) + 1 thus unpacks to slot 1, position 3 and "yes". The divisor
  // is the maximum column count, not the file's, and has to match how the sampler numbers its
  // classes.
  for (int c = 0; c < kClasses; ++c) {
    const ClassCount& n = d.classes[c];
    if (n.pairs == 0) continue;
    out << "<tr><td>" << relationshipName(slotCode(c / 2 / kMaxLodColumns)) << "</td><td>"
        << relationshipName(scoredCode(c / 2 % kMaxLodColumns)) << "</td><td>" << (c % 2 ? "yes" : "no")
        << "</td><td class=\"n\">" << n.pairs << "</td><td class=\"n\">" << n.drawn
        << "</td></tr>\n";
  }
  out << "</tbody></table></details>\n";
}

void writeScatterSection(std::ostream& out, const ReportData& d) {
  out << "<section id=\"plots\"><h2>Allele sharing</h2>\n<p class=\"note\" id=\"shown\">"
      << d.points.size() << " of " << pairCount(d.plottable) << " drawn.";
  // The sampling and its seed are explained only when some plottable rows were left out. Rows with
  // no typed markers are in neither count and get their own sentence below.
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
  // The canvas and the svg are written empty, to be drawn from the JSON. Which note on the crosses
  // follows depends on whether at least one guide is known.
  out << "<div class=\"toolbar\"><label>Colour by <select id=\"colour-by\"><option "
         "value=\"putative\">putative relationship</option><option value=\"inferred\">inferred "
         "relationship</option></select></label> <label><input type=\"checkbox\" "
         "id=\"show-flags\" checked> ring the flagged pairs</label> <label><input "
         "type=\"checkbox\" id=\"show-guides\" checked> expected positions</label> <button "
         "type=\"button\" id=\"reset-zoom\">Reset zoom</button> <span class=\"note\">Drag to "
         "zoom, double-click to reset.</span></div>\n"
         "<div class=\"plot-row\"><div class=\"plot scatter-box\" id=\"scatter-box\"><canvas "
         "id=\"scatter-points\" width=\"820\" height=\"580\"></canvas><svg id=\"scatter\" "
         "role=\"img\" aria-label=\"Share of markers IBS 0 against share IBS 2\"></svg><div "
         "id=\"zoom-box\" class=\"zoom-box\" hidden></div></div><div id=\"legend\" "
         "class=\"legend\"></div></div>\n<p class=\"note\" id=\"guides-note\">"
      << (std::any_of(d.guides.begin(), d.guides.end(), [](const Sharing& g) { return g.known; })
              ? "Crosses: where each relationship is expected, " + htmlEscape(d.guideSource) + "."
              : std::string("No expected positions: no marker map and no pair whose putative and "
                            "inferred relationships agree."))
      << "</p>\n"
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

// The flagged table's frame; the page's script fills it from the data, with
// the search and the filters.
void writeFlaggedTable(std::ostream& out, const ReportData& d) {
  // The heading counts the flagged rows of the file, which can differ from the run's own count in
  // the summary.
  out << "<section id=\"flagged-section\"><h2>Flagged pairs (" << d.flagged << ")</h2>\n";
  // The section ends here with no table element or filter controls; the JSON still carries an
  // empty table array.
  if (d.tableRows.empty()) {
    out << "<p class=\"note\">No pair is flagged.</p></section>\n";
    return;
  }
  out << "<p class=\"note\" id=\"table-note\">";
  if (static_cast<std::int64_t>(d.tableRows.size()) < d.flagged) {
    out << "The " << d.tableRows.size() << " of the " << d.flagged
        << " flagged pairs whose putative relationship falls furthest short of the best (--csv "
           "writes them all). ";
  }
  out << "Sorted by shortfall, largest first; click a column header to sort, an identifier for "
         "the individual's pairs.</p>\n<div class=\"toolbar\" id=\"filters\"><input "
         "type=\"search\" id=\"search\" placeholder=\"Search identifiers\" size=\"28\"> "
         "<label>putative <select id=\"filter-putative\"></select></label> <label>inferred "
         "<select id=\"filter-inferred\"></select></label> <label>family <select "
         "id=\"filter-family\"></select></label> <span id=\"table-count\" "
         "class=\"note\"></span></div>\n<div class=\"scroll\"><table id=\"flagged\" "
         "class=\"data pairs\"><thead></thead><tbody></tbody></table></div></section>\n";
}

// The view of one individual (chosen by clicking an identifier, or by
// #ind=FAMILY/INDIVIDUAL in the address); filled by the script.
void writeIndividualView(std::ostream& out) {
  out << "<section id=\"individual\" hidden><h2 id=\"individual-title\"></h2>\n<p "
         "class=\"note\" id=\"individual-note\"></p>\n<div class=\"scroll\"><table "
         "id=\"individual-pairs\" class=\"data pairs\"><thead></thead><tbody></tbody></table>"
         "</div></section>\n";
}

// Families with the most flagged pairs first, at most the limit of them:
// a file of a million small families would otherwise make a page of a
// hundred megabytes.
void writeFamilyTable(std::ostream& out, const ReportData& d, const IdKey* key) {
  const std::vector<RankedFamily>& fams = d.topFamilies;
  out << "<section id=\"families-section\"><h2>Flagged pairs per family</h2>\n<p class=\"note\">A "
         "pair between two families counts for both.";
  if (d.familiesWithPairs > static_cast<std::int64_t>(fams.size())) {
    out << " The " << fams.size() << " of the " << d.familiesWithPairs
        << " families with the most flagged pairs.";
  }
  if (!d.familyTalliesExact) {
    out << " The counts may be approximate: the rows are not in the order pedtally writes them "
           "(a family comes back after rows of later families).";
  }
  out << "</p>\n<div class=\"scroll short\"><table "
         "id=\"families\" class=\"sortable data\"><thead><tr><th data-type=\"num\">family</th>";
  // This header and the cell written per family below depend on the same test of key, so the
  // columns stay aligned.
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
    // The sort value is the fraction with four decimals, finer than the percentage shown: 1 of 3
    // sorts as 0.3333 and reads 33.3%. A family without pairs gets 0 instead of a division by
    // zero.
    char share[32];
    std::snprintf(share, sizeof share, "%.4f", t.pairs ? double(t.flagged) / double(t.pairs) : 0.0);
    out << "<td class=\"n\">" << t.pairs << "</td><td class=\"n\">" << t.flagged
        << "</td><td class=\"n\" data-v=\"" << share << "\">" << percent(t.flagged, t.pairs)
        << "</td></tr>\n";
  }
  out << "</tbody></table></div></section>\n";
}

std::string jsonLabel(const std::string& s) { return jsonString(pageLabel(s)); }

// One pair: fam1, ind1, fam2, ind2, IBS 0, 1, 2, n typed, putative, inferred
// (by their page indices), flagged, the file's LODs as written in it, the
// two source labels (null without a key entry) and the line in the result
// file.
void writeJsonRow(std::ostream& out, const PairRow& r, int lodColumns, const IdKey* key) {
  out << '[' << r.fam1 << ',' << r.ind1 << ',' << r.fam2 << ',' << r.ind2;
  for (int v : r.ibs) out << ',' << v;
  out << ',' << r.nTyped << ',' << pageIndex(r.putative, lodColumns) << ','
      << pageIndex(r.inferred, lodColumns) << ',' << (r.flagged ? 1 : 0);
  // Written as strings because JSON numbers cannot express inf or nan, which a LOD can be.
  for (int k = 0; k < lodColumns; ++k) out << ',' << jsonString(formatLod(r.lod[k]));
  auto [a, b] = members(r, key);
  for (const Member& m : {a, b}) out << ',' << (m.source ? jsonLabel(m.label()) : "null");
  out << ',' << r.line << ']';
}

void writeJsonRows(std::ostream& out, const std::vector<PairRow>& rows, int lodColumns, const IdKey* key) {
  out << '[';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out << (i ? ",\n" : "\n");
    writeJsonRow(out, rows[i], lodColumns, key);
  }
  out << ']';
}

void writeJson(std::ostream& out, const ReportData& d, const IdKey* key, const SexCheckPanel* sex,
               const std::vector<std::string>& onPage) {
  out << "{\"relationships\":[";
  // By page index: the scored ones, then "other".
  for (int i = 0; i <= d.lodColumns; ++i) {
    // The order must match pageIndex, since the rows refer to relationships by these indices: in a
    // file of five, 0 to 4 are the scored ones and 5 is "other".
    const int code = i < d.lodColumns ? scoredCode(i) : kOther;
    out << (i ? "," : "") << "{\"name\":" << jsonString(relationshipName(code))
        << ",\"label\":" << jsonString(relationshipShortLabel(code)) << '}';
  }
  out << "],\"lodColumns\":" << d.lodColumns << ",\n\"guides\":{\"source\":"
      << jsonString(d.guideSource) << ",\"marks\":[";
  bool first = true;
  // With kLodColumns columns each known relationship gets its own mark of three values, the
  // position and the two shares, such as [0,0.2500,0.5000]. Otherwise a mark has a fourth value,
  // the labels, and several relationships can share it.
  if (d.lodColumns == kLodColumns) {
    for (int k = 0; k < d.lodColumns; ++k) {
      const Sharing& g = d.guides[k];
      if (!g.known) continue;
      char buf[96];
      std::snprintf(buf, sizeof buf, "[%d,%.4f,%.4f]", k, g.ibs0, g.ibs2);
      out << (first ? "" : ",") << buf;
      first = false;
    }
  } else {
    // One mark per spot, with the short labels of the relationships there.
    struct Spot {
      int first;
      std::string at;  // ",x,y" as the mark writes them
      std::string labels;
    };
    std::vector<Spot> spots;
    for (int k = 0; k < d.lodColumns; ++k) {
      const Sharing& g = d.guides[k];
      if (!g.known) continue;
      char at[64];
      std::snprintf(at, sizeof at, ",%.4f,%.4f", g.ibs0, g.ibs2);
      // Positions are compared as rounded text, not as doubles, so relationships that coincide to
      // four decimals share a spot: 0.12501 and 0.12499 both print 0.1250. The spot keeps the
      // position of the first relationship found there and gathers the labels of the others,
      // separated by spaces.
      const auto same = std::find_if(spots.begin(), spots.end(), [&](const Spot& s) { return s.at == at; });
      if (same != spots.end()) {
        same->labels += ' ';
        same->labels += relationshipShortLabel(scoredCode(k));
      } else {
        spots.push_back({k, at, relationshipShortLabel(scoredCode(k))});
      }
    }
    for (const Spot& s : spots) {
      out << (first ? "" : ",") << '[' << s.first << s.at << ',' << jsonString(s.labels) << ']';
      first = false;
    }
  }
  out << "]},\n\"points\":";
  writeJsonRows(out, d.points, d.lodColumns, key);
  out << ",\n\"table\":";
  writeJsonRows(out, d.tableRows, d.lodColumns, key);
  // Source names of the families in the table, for the family filter.
  out << ",\n\"familyNames\":{";
  std::set<int> families;
  // Both families of each pair go in; the set drops repeats, so no key occurs twice in the JSON
  // object.
  for (const PairRow& r : d.tableRows) families.insert({r.fam1, r.fam2});
  first = true;
  for (int f : families) {
    const std::string* name = key ? key->familyName(f) : nullptr;
    if (!name) continue;
    out << (first ? "" : ",") << '"' << f << "\":" << jsonLabel(*name);
    first = false;
  }
  out << '}';
  const ShortfallHistogram& h = d.shortfall;
  // The bin width travels with the counts, so a change of the constant reaches the page's data
  // too. The three lists are indexed by position and cover the file's columns only.
  out << ",\n\"shortfall\":{\"binWidth\":" << ShortfallHistogram::kBinWidth << ",\"counts\":[";
  for (int p = 0; p < d.lodColumns; ++p) {
    out << (p ? "," : "") << '[';
    for (int b = 0; b < ShortfallHistogram::kBins; ++b) out << (b ? "," : "") << h.counts[p][b];
    out << ']';
  }
  out << "],\"infinite\":[";
  for (int p = 0; p < d.lodColumns; ++p) out << (p ? "," : "") << h.infinite[p];
  out << "],\"nan\":[";
  for (int p = 0; p < d.lodColumns; ++p) out << (p ? "," : "") << h.nan[p];
  out << "]}";
  // No comma is written here, so the sex check part has to bring its own leading one.
  if (sex) writeSexCheckJson(out, *sex, onPage);
  out << '}';
}

}  // namespace

// The order matters in two places: the style and script must be complete before the head is
// written, because it contains their hashes, and onPage must be computed before the sex check
// section and the JSON, which both use it. A key must be given whenever info has a keyFile or
// namesInResult set, since its size is then printed.
void writeHtmlReport(std::ostream& out, const ReportData& d, const IdKey* key, const PageInfo& info) {
  // The page's own style and script, and nothing else, may run: whatever
  // an identifier might smuggle in past the escaping stays inert.
  std::string style = "\n", script = "\n";
  style += pageStyle(d.lodColumns, info.sexCheck != nullptr);
  script += pageScript(d.lodColumns, info.sexCheck != nullptr);
  // The hashes cover the exact text between the tags, leading newline included. Anything added to
  // either string after this, or written beside it inside its element, would make the browser
  // refuse the style or script.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      << cspHashSource(style) << "; script-src " << cspHashSource(script)
      << "; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>PedTally report: "
      << htmlEscape(info.input) << "</title>\n<style>" << style << "</style>\n</head>\n<body>\n"
      << "<header><h1>PedTally relationship report</h1><p class=\"sub\">Result file <code>"
      << htmlEscape(info.input) << "</code>";
  if (!info.keyFile.empty()) {
    out << " &middot; identifiers from <code>" << htmlEscape(info.keyFile) << "</code> ("
        << key->size() << " individuals)";
  } else if (info.namesInResult) {
    out << " &middot; identifiers from the result (" << key->size()
        << " individuals, numbered here in the order the result names them)";
  }
  out << "</p></header>\n<main>\n";
  writeSummary(out, d, info);
  writeScatterSection(out, d);
  writeFlaggedTable(out, d);
  std::vector<std::string> onPage;
  if (info.sexCheck) {
    onPage = samplesOnPage(*info.sexCheck, d, key);
    // The missing key is handled first, so the later cases can rely on one. The text holds markup,
    // so the file name is escaped here.
    const std::string matched =
        !key && !info.sexCheck->check().matchNumbers
            ? std::string("by none: the file names the study's samples and the result has no key (give --ids)")
        : !key               ? std::string("by the numbers of the rows as FID and IID (there is no key)")
        : info.namesInResult ? std::string("by the identifiers the result names them by")
                             : "by the source identifiers of the key <code>" + htmlEscape(info.keyFile) + "</code>";
    writeSexCheckSection(out, *info.sexCheck, onPage, matched);
  }
  writeIndividualView(out);
  writeFamilyTable(out, d, key);
  // The application/json type makes this a data block, which the browser does not execute, so the
  // policy needs no hash for it. It stands before the script, so its content is already in the
  // document when the script runs.
  out << "</main>\n<div id=\"tip\" class=\"tip\" hidden></div>\n"
         "<script type=\"application/json\" id=\"report-data\">";
  writeJson(out, d, key, info.sexCheck, onPage);
  out << "</script>\n<script>" << script << "</script>\n</body>\n</html>\n";
}

}  // namespace pedtally::report
