/*
 * Counts flagged pairs against the samples of a sex check and writes the result as one HTML
 * section and one JSON member. Counting comes first: countFlagged must have seen the flagged rows
 * before either writer runs, since both print its totals. samplesOnPage separately gathers the
 * names by which the page's rows know the samples, and both writers take that list. The counts and
 * the names are vectors parallel to check.samples(), so one index serves all three and the order
 * of the samples must not change in between.
 */
#include "report/sex_check_panel.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "report/members.h"
#include "report/report_page.h"

namespace pedtally::report {

namespace {

// plink1.9 --check-sex's thresholds on F: female below, male above.
constexpr double kFemaleBelow = 0.2, kMaleAbove = 0.8;

// Whether the genotype sexes are those of plink's default thresholds on F,
// so that the plot may draw them: every sample with an F is male above
// 0.8, female below 0.2 and neither between (and there is one such sample).
bool defaultThresholdsFit(const SexCheck& check) {
  bool any = false;
  for (const SexCheckSample& s : check.samples()) {
    // A NaN compares false with both thresholds, so without this skip a called sample lacking an F
    // would make the fit fail.
    if (std::isnan(s.f)) continue;
    any = true;
    // Each sex must hold exactly when its threshold is passed. An F of 0.5 with sex 0 fits, as
    // does exactly 0.2 with sex 0, because the comparisons are strict; 0.9 with sex 2 fails on
    // both counts.
    if ((s.snpSex == 1) != (s.f > kMaleAbove) || (s.snpSex == 2) != (s.f < kFemaleBelow)) return false;
  }
  return any;
}

// NaN is spelled out here because printf's text for it varies between platforms. Longer results
// are cut to 31 characters by snprintf.
std::string number(double v, const char* format = "%.6g") {
  if (std::isnan(v)) return "nan";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// JSON has no NaN, so a missing value becomes null.
std::string jsonNumber(double v) { return std::isnan(v) ? "null" : number(v); }

// The address of an individual's view, as the page's script writes it.
std::string viewLink(const std::string& pageName) {
  // Expects a name with a slash and splits at the first: "12/3" becomes "#ind=12%2F3".
  const std::size_t slash = pageName.find('/');
  return "#ind=" + pageName.substr(0, slash) + "%2F" + pageName.substr(slash + 1);
}

// A count of zero is never styled as an alert, even on a card that asks for it.
void writeCard(std::ostream& out, std::int64_t value, const char* caption, bool alert) {
  out << "<div class=\"card" << (alert && value ? " alert" : "") << "\"><div class=\"value\">" << value
      << "</div><div class=\"caption\">" << caption << "</div></div>\n";
}

}  // namespace

// flagged_ takes its size from check_, not from the moved-from parameter, which relies on check_
// being declared before it.
SexCheckPanel::SexCheckPanel(SexCheck check, std::string file)
    : check_(std::move(check)), file_(std::move(file)), flagged_(check_.samples().size()) {}

void SexCheckPanel::countFlagged(const PairRow& r, const IdKey* key) {
  auto [a, b] = members(r, key);
  bool uncertain = false;
  for (const Member& m : {a, b}) {
    const SexCheckSample* s = sampleOf(check_, m, key != nullptr);
    // A member with no sample in the check is passed over; the other member still counts.
    if (!s) continue;
    // The pointer's offset from the start of the samples is the sample's index, so sampleOf has to
    // return an element of that very vector.
    ++flagged_[static_cast<std::size_t>(s - check_.samples().data())];
    uncertain = uncertain || s->uncertain();
  }
  // Adds at most 1 a pair: two uncertain members raise both their own counts but this total once.
  flaggedUncertain_ += uncertain;
}

std::vector<std::string> samplesOnPage(const SexCheckPanel& panel, const ReportData& d, const IdKey* key) {
  const SexCheck& check = panel.check();
  std::vector<std::string> names(check.samples().size());
  // Both lists are walked, since a sample may occur in only one of them. A repeated sample just
  // has its name written again.
  for (const std::vector<PairRow>* rows : {&d.points, &d.tableRows}) {
    for (const PairRow& r : *rows) {
      auto [a, b] = members(r, key);
      for (const Member& m : {a, b}) {
        if (const SexCheckSample* s = sampleOf(check, m, key != nullptr)) {
          names[static_cast<std::size_t>(s - check.samples().data())] = m.numeric();
        }
      }
    }
  }
  return names;
}

// `onPage` needs an entry for each sample, as samplesOnPage returns it, and is indexed unchecked.
// `matched` goes out unescaped because it is already HTML.
void writeSexCheckSection(std::ostream& out, const SexCheckPanel& panel, const std::vector<std::string>& onPage,
                          const std::string& matched) {
  const SexCheck& check = panel.check();
  const auto& samples = check.samples();
  std::int64_t differ = 0, noCall = 0, unrecorded = 0, uncertain = 0;
  for (const SexCheckSample& s : samples) {
    uncertain += s.uncertain();
    noCall += s.snpSex == 0;
    // Counts only where both sexes are known: recorded 1 against genotype 2 differs, while
    // recorded 1 against 0 is a missing call. A sample with 0 for both is counted in noCall and in
    // unrecorded.
    differ += s.snpSex != 0 && s.pedSex != 0 && s.pedSex != s.snpSex;
    unrecorded += s.pedSex == 0;
  }
  out << "<section id=\"sex-check\"><h2>Sex check (" << samples.size() << " samples)</h2>\n<p class=\"note\">From <code>"
      << htmlEscape(panel.file()) << "</code>, matched to the pairs " << matched
      << ". A sample's sex is uncertain where its recorded sex is not the one its X markers give, or they give "
         "none; the flagged pairs with such a sample are marked <span class=\"sex-mark\">sex?</span> in the "
         "flagged table.</p>\n<div class=\"cards sex-cards\">\n";
  writeCard(out, differ, "recorded sex not that of the genotypes", true);
  writeCard(out, noCall, "no call from the genotypes", true);
  writeCard(out, unrecorded, "no recorded sex", false);
  writeCard(out, panel.flaggedUncertain(), "flagged pairs with a sample of uncertain sex", true);
  out << "</div>\n<div class=\"toolbar\">";
  if (check.hasXCounts()) {
    out << "<label>Plot <select id=\"sex-measure\"><option value=\"f\">F, the inbreeding coefficient on "
           "X</option><option value=\"het\">X heterozygosity</option></select></label> ";
  }
  out << "<span class=\"note\">Each sample a point, in the strip of its recorded sex, coloured by the sex of "
         "its genotypes; ringed where its sex is uncertain.</span></div>\n"
         "<div class=\"plot-row\"><div class=\"plot\"><svg id=\"sex-plot\" role=\"img\" aria-label=\"Each "
         "sample's F on X by recorded sex\"></svg></div><div id=\"sex-legend\" class=\"legend\"></div></div>\n"
         "<p class=\"note\" id=\"sex-note\"></p>\n";
  out << "<h3>Samples of uncertain sex (" << uncertain << ")</h3>\n";
  // This early return has to close the section itself, as the end of the function does after the
  // table.
  if (!uncertain) {
    out << "<p class=\"note\">The genotypes give every sample its recorded sex.</p></section>\n";
    return;
  }
  out << "<div class=\"scroll short\"><table id=\"sex-problems\" class=\"sortable data\"><thead><tr><th>FID</th>"
         "<th>IID</th><th>recorded</th><th>genotypes</th><th>why</th><th data-type=\"num\">F</th>";
  // The optional headings follow the same conditions and order as the cells written for each row
  // below; change them together.
  if (check.hasXCounts()) out << "<th data-type=\"num\">X het</th><th data-type=\"num\">X calls</th>";
  if (check.hasY()) out << "<th data-type=\"num\">Y call rate</th>";
  out << "<th data-type=\"num\">flagged pairs</th></tr></thead><tbody>\n";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SexCheckSample& s = samples[i];
    // Skipped samples still advance i, which keeps onPage and flaggedOf in step with the sample.
    if (!s.uncertain()) continue;
    out << "<tr><td>" << htmlEscape(pageLabel(s.id.family)) << "</td><td>";
    if (onPage[i].empty()) {
      out << htmlEscape(pageLabel(s.id.individual));
    } else {
      out << "<a class=\"who\" href=\"" << viewLink(onPage[i]) << "\" title=\"its pairs on this page\">"
          << htmlEscape(pageLabel(s.id.individual)) << "</a>";
    }
    out << "</td><td>" << sexName(s.pedSex) << "</td><td>" << (s.snpSex ? sexName(s.snpSex) : "no call")
        << "</td><td>" << sexDoubt(s) << "</td><td class=\"n\">" << number(s.f, "%.4f") << "</td>";
    if (check.hasXCounts()) out << "<td class=\"n\">" << s.xHet << "</td><td class=\"n\">" << s.xCalls << "</td>";
    if (check.hasY()) out << "<td class=\"n\">" << number(s.yCallRate, "%.4f") << "</td>";
    out << "<td class=\"n\">" << panel.flaggedOf(i) << "</td></tr>\n";
  }
  out << "</tbody></table></div></section>\n";
}

void writeSexCheckJson(std::ostream& out, const SexCheckPanel& panel, const std::vector<std::string>& onPage) {
  const SexCheck& check = panel.check();
  out << ",\n\"sexCheck\":{\"xCounts\":" << (check.hasXCounts() ? "true" : "false")
      << ",\"y\":" << (check.hasY() ? "true" : "false") << ",\"thresholds\":";
  // The thresholds are written as numbers only where they explain every call that has an F;
  // otherwise null.
  if (defaultThresholdsFit(check)) {
    out << '[' << kFemaleBelow << ',' << kMaleAbove << ']';
  } else {
    out << "null";
  }
  // Per sample: its label, recorded and genotype sex, whether STATUS is
  // PROBLEM, F, X heterozygous calls and calls, Y call rate (null where
  // there are none), the flagged pairs it is in, and its page name (null
  // where no row of the page has it).
  out << ",\"samples\":[";
  const auto& samples = check.samples();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SexCheckSample& s = samples[i];
    // The comma goes before each entry but the first, since JSON allows none after the last.
    out << (i ? ",\n" : "\n") << '[' << jsonString(pageLabel(s.id.family + " / " + s.id.individual)) << ','
        << s.pedSex << ',' << s.snpSex << ',' << (s.problem ? 1 : 0) << ',' << jsonNumber(s.f) << ',';
    if (check.hasXCounts()) {
      out << s.xHet << ',' << s.xCalls;
    } else {
      // Two nulls hold the places of the X counts, so the later values keep their positions in the
      // array.
      out << "null,null";
    }
    out << ',' << jsonNumber(s.yCallRate) << ',' << panel.flaggedOf(i) << ','
        << (onPage[i].empty() ? "null" : jsonString(onPage[i])) << ']';
  }
  out << "]}";
}

}  // namespace pedtally::report
