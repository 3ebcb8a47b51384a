// What the sex check found: sex_check.tsv, the problems by individual, and
// their account in the report.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "prep/sex_check.h"

namespace pedtally::prep {

namespace {

// Fewer polymorphic X markers than this, and F is a weak guide (plink
// gives it all the same).
constexpr std::size_t kFewXMarkers = 100;

// Codes other than 1 and 2 read as unknown, for the recorded and the genotype sex alike.
const char* sexName(int sex) { return sex == 1 ? "male" : sex == 2 ? "female" : "unknown"; }

std::string fourDigits(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// "FAM:ID (recorded female, male by genotype, F 0.9724, 180 X calls)".
std::string describe(const SexFindings::Problem& p) {
  std::string s = p.family + ":" + p.id + " (";
  // Parents carry their role and number of children, as in "father of 3, "; others go straight to
  // the recorded sex.
  if (!p.parent.empty()) s += p.parent + " of " + std::to_string(p.children) + ", ";
  s += std::string("recorded ") + sexName(p.call.pedSex) + ", ";
  // An undetermined genotype sex is left out here, and the F that follows shows why.
  s += p.call.snpSex ? std::string(sexName(p.call.snpSex)) + " by genotype, " : "";
  return s + "F " + formatF(p.call.f) + ", " + std::to_string(p.call.xCalls) + " X calls)";
}

// "NAME (COUNT)" of markers with the most counts first.
std::vector<std::string> byCount(const Dataset& data, std::vector<MarkerCount> counts) {
  // The sort is stable, so markers with equal counts stay in input order. It works on a copy,
  // which leaves the lists in SexCheck as they were.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const MarkerCount& a, const MarkerCount& b) { return a.count > b.count; });
  std::vector<std::string> out;
  for (const MarkerCount& c : counts) out.push_back(data.markers[c.marker].name + " (" + std::to_string(c.count) + ")");
  return out;
}

}  // namespace

std::string formatF(double f) { return std::isnan(f) ? "nan" : fourDigits(f); }

SexFindings sexFindings(const Dataset& data, const Pedigree& ped, const SexCheck& check, bool xAsAutosome) {
  SexFindings out;
  // The summary fields are copied before the early return, so the reason for a missing check and
  // the thresholds reach the caller either way; the counts of people and problems then stay at 0.
  out.checked = check.checked;
  out.notChecked = check.notChecked;
  out.xAsAutosome = xAsAutosome;
  out.xMarkers = check.xMarkers;
  out.yMarkers = check.yMarkers;
  out.femaleMaxF = check.options.femaleMaxF;
  out.maleMinF = check.options.maleMinF;
  if (!check.checked) return out;
  out.people = check.people.size();
  // Children are counted by the parent's index into the individuals as read. An index at or past
  // their number is skipped, as it has no counter and no SexCall.
  std::vector<std::size_t> fatherOf(out.people, 0), motherOf(out.people, 0);
  for (std::size_t j = 0; j < ped.father.size(); ++j) {
    if (ped.father[j] >= 0 && static_cast<std::size_t>(ped.father[j]) < out.people) ++fatherOf[static_cast<std::size_t>(ped.father[j])];
    if (ped.mother[j] >= 0 && static_cast<std::size_t>(ped.mother[j]) < out.people) ++motherOf[static_cast<std::size_t>(ped.mother[j])];
  }
  for (std::size_t i = 0; i < out.people; ++i) {
    const SexCall& c = check.people[i];
    // These totals are taken before individuals without a problem are passed over: a male whose F
    // confirms his sex still adds his heterozygous X calls.
    if (c.pedSex == 1) out.maleHetCalls += c.xHet;
    if (c.pedSex == 2) out.femaleYCalls += c.yCalls;
    SexFindings::Problem p;
    p.call = c;
    if (fatherOf[i] || motherOf[i]) {
      // Somebody recorded as both father and mother is labelled father, and the children of both
      // roles are added up.
      p.parent = fatherOf[i] ? "father" : "mother";
      p.children = fatherOf[i] + motherOf[i];
      // A role needs 1 for a father and 2 for a mother. A mother whose genotype says 1 is in
      // conflict; an undetermined sex conflicts with neither role.
      p.roleConflict = c.snpSex != 0 && c.snpSex != (fatherOf[i] ? 1 : 2);
    }
    // Agreement with the recorded sex is not enough for a parent: a father both recorded and
    // genotyped as female is still a problem.
    if (c.ok() && !p.roleConflict) {
      ++out.ok;
      continue;
    }
    // The first match wins, so the order matters. A nan F also has snpSex 0 and must be caught
    // before "undetermined"; the last case is left for individuals whose two sexes agree but
    // contradict their role as a parent.
    p.kind = std::isnan(c.f)      ? "no X call"
             : c.snpSex == 0      ? "undetermined"
             : c.pedSex == 0      ? "recorded sex unknown"
             : c.pedSex != c.snpSex ? "recorded sex differs"
                                    : "role of parent";
    p.family = data.people[i].family;
    p.id = data.people[i].id;
    out.problems.push_back(std::move(p));
  }
  return out;
}

void reportSexCheck(const Dataset& data, const SexCheck& check, const SexFindings& f, Report& report) {
  // This comes ahead of the test for a check that was not made, as the way X was scored in the
  // model matters even with the check turned off.
  if (f.xAsAutosome) {
    report.line("X: scored as an autosome for the linked model (--keep-nonautosomal): the calls of males"
                " are taken as diploid");
  }
  if (!check.checked) {
    report.line("Sex check: " + check.notChecked);
    return;
  }
  std::string source = "the " + std::to_string(check.frequencyFrom) + " founders";
  // These markers are among the polymorphic ones counted below, though no founder call shows them
  // to vary.
  if (check.unfounded) {
    source += " (at " + std::to_string(check.unfounded) + " markers none is typed: 0.5 each allele, as plink takes them)";
  }
  report.line("Sex check (" + std::string(kSexCheckFileName) + "): F on " + std::to_string(check.polymorphic) +
              " of " + std::to_string(check.xMarkers) + " X markers outside the pseudo-autosomal region"
              " (the others monomorphic among the founders), as plink1.9 --check-sex: female below " + formatNumber(f.femaleMaxF) +
              ", male above " + formatNumber(f.maleMinF) + ", frequencies from " + source + "; " +
              std::to_string(f.people) + " individuals, " + std::to_string(f.people - f.ok) + " problems");
  if (check.buildUnknown) {
    report.item("warning: the pseudo-autosomal regions are not known, as the VCF header gives X no length of a"
                " known build: its markers there count as X (give --par-build or --par)");
  }
  // The warning goes by the markers that count towards F, not by all X markers: 500 X markers of
  // which 80 are polymorphic still bring it up.
  if (check.polymorphic < kFewXMarkers) {
    report.item("warning: F on fewer than " + std::to_string(kFewXMarkers) +
                " polymorphic X markers says little: a wrong genotype sex is likely for some");
  }
  // The problems first: they are what the check is for.
  const struct {
    // The kind has to match a string set in sexFindings letter for letter; a kind without an entry
    // here would count among the problems but get no line of its own.
    const char* kind;
    const char* title;
  } kinds[] = {
      {"recorded sex differs", "recorded sex differs from the genotype sex"},
      {"role of parent", "a parent whose genotype sex is not the one its role needs"},
      {"recorded sex unknown", "recorded sex unknown, known by genotype"},
      {"no X call", "no call at an X marker that counts (F nan)"},
      {"undetermined", "genotype sex undetermined (F between the thresholds)"},
  };
  for (const auto& k : kinds) {
    std::vector<std::string> who;
    for (const SexFindings::Problem& p : f.problems) {
      if (p.kind == k.kind) who.push_back(describe(p));
    }
    // The count covers the whole group, while names lists the first 10 and says how many more
    // there are.
    if (!who.empty()) report.item(std::to_string(who.size()) + " " + k.title + ": " + Report::names(who));
  }
  std::vector<std::string> conflicts;
  for (const SexFindings::Problem& p : f.problems) {
    // Parents in conflict who were already listed under another kind are gathered once more, since
    // their role is a second finding. Those of kind "role of parent" are left out, as their own
    // line has said it.
    if (p.roleConflict && p.kind != "role of parent") conflicts.push_back(describe(p));
  }
  if (!conflicts.empty()) {
    report.item(std::to_string(conflicts.size()) + " of them parents whose genotype sex is not the one"
                " their role needs: " + Report::names(conflicts));
  }
  std::vector<std::string> males, females;
  for (std::size_t i = 0; i < check.people.size(); ++i) {
    const SexCall& c = check.people[i];
    const std::string name = data.people[i].family + ":" + data.people[i].id;
    // The condition is the one sexFindings sums by, so the numbers in brackets, over the whole
    // list, add up to maleHetCalls.
    if (c.pedSex == 1 && c.xHet) males.push_back(name + " (" + std::to_string(c.xHet) + ")");
    if (c.pedSex == 2 && c.yCalls) females.push_back(name + " (" + std::to_string(c.yCalls) + ")");
  }
  if (f.maleHetCalls) {
    // The same calls are shown twice, by individual and by marker: many in one male point to his
    // recorded sex, many at one marker to the marker.
    report.item(std::to_string(f.maleHetCalls) + " heterozygous X calls of " + std::to_string(males.size()) +
                " recorded males (a wrong sex, or a bad marker): " + Report::names(males) + "; on " +
                std::to_string(check.maleHet.size()) + " markers: " + Report::names(byCount(data, check.maleHet)));
  }
  if (f.femaleYCalls) {
    report.item(std::to_string(f.femaleYCalls) + " Y calls of " + std::to_string(females.size()) +
                " recorded females: " + Report::names(females) + "; on " + std::to_string(check.femaleY.size()) +
                " markers: " + Report::names(byCount(data, check.femaleY)));
  }
  // The origin of the bounds is reported even when they left no marker out, so that a reader can
  // tell an unknown build from an empty region.
  std::string left = "pseudo-autosomal region: " + check.parFrom;
  if (check.parMarkers) left += ", " + std::to_string(check.parMarkers) + " X markers in it left out";
  if (check.xyMarkers) left += ", " + std::to_string(check.xyMarkers) + " XY markers left out";
  report.item(left + (check.yMarkers ? "; " + std::to_string(check.yMarkers) + " Y markers, each individual's"
                                           " call rate on them in " + kSexCheckFileName
                                     : std::string("; no Y markers")));
}

std::string sexCheckFile(const Dataset& data, const SexCheck& check) {
  // Decides both the header and the number of cells, which have to agree. It also keeps the call
  // rate from being divided by zero Y markers.
  const bool y = check.yMarkers > 0;
  std::string s = y ? "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tX_CALLS\tX_HET\tY_CALL_RATE\n"
                    : "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tX_CALLS\tX_HET\n";
  for (std::size_t i = 0; i < check.people.size(); ++i) {
    const SexCall& c = check.people[i];
    // STATUS compares the recorded and the genotype sex alone. A parent whose two sexes agree but
    // do not fit the role is "OK" here, though the report counts a problem.
    const std::string cells[] = {data.people[i].family, data.people[i].id, std::to_string(c.pedSex),
                                 std::to_string(c.snpSex), c.ok() ? "OK" : "PROBLEM", formatF(c.f),
                                 std::to_string(c.xCalls), std::to_string(c.xHet),
                                 y ? fourDigits(static_cast<double>(c.yCalls) / static_cast<double>(check.yMarkers))
                                   : std::string()};
    for (std::size_t k = 0; k < (y ? 9u : 8u); ++k) {
      s += cells[k];
      // The last cell written takes the newline, so no line ends in a tab.
      s += k + 1 < (y ? 9u : 8u) ? '\t' : '\n';
    }
  }
  return s;
}

}  // namespace pedtally::prep
