/*
 * Infers the sex of individuals from their X calls and counts calls that disagree with the
 * recorded sex. The option parsers fill SexCheckOptions first; checkSex then settles the
 * pseudo-autosomal bounds, sorts markers into X, Y and left out, and makes one pass over the X
 * markers and one over the Y markers. The X pass accumulates sums per individual, from which F and
 * the genotype sex follow at the end. When the check is off or no X marker is left, it returns
 * early with a reason in notChecked and an empty people list.
 */
#include "prep/sex_check.h"

#include <cmath>
#include <limits>

#include "prep/chromosomes.h"
#include "prep/line_reader.h"

namespace pedtally::prep {

namespace {

// Either name selects the build; the first is the one recorded and reported, so "b37" is reported
// as "hg19".
struct Build {
  const char* names[2];
  long long end1, start2;
  long long xLength;  // of the build's X, as a VCF header's contig line gives it
};

// plink's --split-x bounds of each build.
constexpr Build kBuilds[] = {
    {{"hg18", "b36"}, 2709521, 154584237, 154913754},
    {{"hg19", "b37"}, 2699520, 154931044, 155270560},
    {{"hg38", "b38"}, 2781479, 155701383, 156040895},
};

constexpr int kX = 23, kY = 24, kXY = 25;


// Frequencies of one X marker's alleles over `use`, as plink counts them
// on X: a recorded male once, and only where homozygous (a heterozygous
// male is no haploid call); everyone else twice. Empty when no allele is
// counted.
std::vector<double> xFrequencies(const Marker& m, const std::vector<Individual>& people,
                                 const std::vector<char>& use) {
  // Allele codes count from 1, so the vector has one slot more than there are alleles and slot 0
  // stands for no allele.
  std::vector<double> count(m.alleles.size() + 1, 0);
  double total = 0;
  for (std::size_t i = 0; i < people.size(); ++i) {
    if (!use[i]) continue;
    const Call c = m.calls[i];
    if (!c.typed()) continue;
    // A male typed 1/1 and a female typed 1/2 give counts 2 and 1 over a total of 3, hence
    // frequencies 2/3 and 1/3.
    if (people[i].sex == 1) {
      if (c.a != c.b) continue;
      count[c.a] += 1;
      total += 1;
    } else {
      count[c.a] += 1;
      count[c.b] += 1;
      total += 2;
    }
  }
  if (total == 0) return {};
  for (double& n : count) n = n / total;
  return count;
}

}  // namespace

std::string parseParBuild(const std::string& text, SexCheckOptions& opt) {
  if (text == "none") {
    // Default bounds contain no position from 0 up. Setting parGiven as well keeps checkSex from
    // taking bounds from the VCF header in spite of the user's "none".
    opt.par = ParBounds{};
    opt.par.name = "none";
    opt.parGiven = true;
    return "";
  }
  for (const Build& b : kBuilds) {
    for (const char* name : b.names) {
      if (text == name) {
        // This writes the same fields as parseParBounds, so whichever of the two is called last
        // decides.
        opt.par = {b.end1, b.start2, b.names[0]};
        opt.parGiven = true;
        return "";
      }
    }
  }
  return "expected hg18, hg19, hg38 (or b36, b37, b38) or none";
}

std::string parseParBounds(const std::string& text, SexCheckOptions& opt) {
  std::string first, second;
  long long a, b;
  // The short-circuit order matters: a and b are compared only once both have been parsed. On
  // failure opt is left as it was.
  if (!splitAt(text, ',', first, second) || !parseInteger(first, a) || !parseInteger(second, b) || a < 0 ||
      b <= a) {
    return "expected two base-pair positions BP1,BP2 with BP1 below BP2";
  }
  opt.par = {a, b, text};
  opt.parGiven = true;
  return "";
}

std::string parseSexCheckF(const std::string& text, SexCheckOptions& opt) {
  std::string first, second;
  double female, male;
  // Equal thresholds are accepted, which narrows the undetermined range to that single value.
  if (!splitAt(text, ',', first, second) || !parseNumber(first, female) || !parseNumber(second, male) ||
      female > male || female > 1 || male > 1) {
    return "expected FEMALE,MALE: two values of F of at most 1, the first not above the second";
  }
  opt.femaleMaxF = female;
  opt.maleMinF = male;
  return "";
}

SexCheck checkSex(const Dataset& data, const SexCheckOptions& opt) {
  SexCheck check;
  check.options = opt;
  if (!opt.enabled) {
    check.notChecked = "turned off (--no-sex-check)";
    return check;
  }
  // The bounds: as given, else those of the build a VCF's length of X names.
  // PLINK files name the pseudo-autosomal markers XY (plink --split-x).
  check.par = opt.par;
  if (opt.parGiven) {
    check.parFrom = opt.par.name == "none" ? "none (--par-build none)"
                                           : opt.par.name + " (as given)";
  } else if (data.onBuild) {
    // Unknown is the starting assumption, replaced when the X length equals that of a listed build
    // exactly. Without a match the bounds stay at their defaults, and pseudo-autosomal markers are
    // counted as ordinary X markers.
    check.parFrom = "none: the input's build is not known (give --par-build or --par)";
    check.buildUnknown = true;
    for (const Build& b : kBuilds) {
      if (data.xLength == b.xLength) {
        check.par = {b.end1, b.start2, b.names[0]};
        check.parFrom = std::string(b.names[0]) + " (by the length of X in the VCF header)";
        check.buildUnknown = false;
      }
    }
  } else {
    check.parFrom = "the markers on XY";
  }

  std::vector<std::size_t> xs, ys;
  for (std::size_t k = 0; k < data.markers.size(); ++k) {
    const Marker& m = data.markers[k];
    const int code = classifyChromosome(m.chrom).code;
    // This has to come before the bounds are tested: the default end1 of -1 would take a position
    // of -1 as pseudo-autosomal.
    if (m.bp < 0) continue;  // excluded in the source, as plink reads it
    if (code == kXY) {
      ++check.xyMarkers;
    } else if (code == kY) {
      ys.push_back(k);
    } else if (code == kX && check.par.contains(m.bp)) {
      ++check.parMarkers;
    } else if (code == kX) {
      xs.push_back(k);
    }
  }
  // The marker counts are set before the early return, so they are available even when nothing
  // could be checked.
  check.xMarkers = xs.size();
  check.yMarkers = ys.size();
  if (xs.empty()) {
    check.notChecked = check.parMarkers ? "none, as every X marker is in the pseudo-autosomal region"
                                        : "none, as the input has no X markers";
    return check;
  }
  check.checked = true;

  const std::size_t n = data.people.size();
  std::vector<char> founders(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    // Founders are judged by the parent columns as read, not by the Pedigree, which this function
    // is not given.
    founders[i] = !parentRecorded(data.people[i].father) && !parentRecorded(data.people[i].mother);
  }
  const std::vector<char>& use = founders;
  for (char u : use) check.frequencyFrom += u != 0;

  check.people.resize(n);
  std::vector<double> hom(n, 0), expectedHom(n, 0), counted(n, 0);
  for (std::size_t k : xs) {
    const Marker& m = data.markers[k];
    const std::vector<double> freq = xFrequencies(m, data.people, use);
    double sumSquares = 0;
    bool polymorphic = false;
    for (std::size_t a = 1; a < freq.size(); ++a) {
      sumSquares += freq[a] * freq[a];
      // One allele strictly between 0 and 1 is enough. A marker with a single allele at frequency
      // 1 expects no heterozygotes and would add nothing to F but 1 to both of its sums.
      polymorphic = polymorphic || (freq[a] > 0 && freq[a] < 1);
    }
    // No founder allele counted (no founder typed here, or no founder at
    // all): the two alleles at 0.5 each, as plink takes such a marker.
    if (freq.empty()) {
      sumSquares = 0.5;
      polymorphic = true;
      ++check.unfounded;
    }
    check.polymorphic += polymorphic;
    std::size_t maleHet = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Call c = m.calls[i];
      if (!c.typed()) continue;
      SexCall& s = check.people[i];
      // Calls are tallied before monomorphic markers are skipped, so xCalls can be above 0 for an
      // individual whose F is nan.
      ++s.xCalls;
      const bool het = c.a != c.b;
      s.xHet += het;
      maleHet += het && data.people[i].sex == 1;
      if (!polymorphic) continue;
      counted[i] += 1;
      hom[i] += het ? 0 : 1;
      // The expectation is added per typed call, so an individual is compared with just the
      // markers it has calls at.
      expectedHom[i] += sumSquares;
    }
    if (maleHet) check.maleHet.push_back({k, maleHet});
  }
  for (std::size_t k : ys) {
    std::size_t female = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!data.markers[k].calls[i].typed()) continue;
      ++check.people[i].yCalls;
      female += data.people[i].sex == 2;
    }
    if (female) check.femaleY.push_back({k, female});
  }
  for (std::size_t i = 0; i < n; ++i) {
    SexCall& s = check.people[i];
    s.pedSex = data.people[i].sex;
    // With 100 markers of two equally frequent alleles the expected count is 50; 95 homozygous
    // calls give (95 - 50) / (100 - 50) = 0.9, male by default, and 50 give 0, female. The divisor
    // is above 0 whenever a marker counted, as a polymorphic marker's sum of squares is below 1.
    s.f = counted[i] > 0 ? (hom[i] - expectedHom[i]) / (counted[i] - expectedHom[i])
                         : std::numeric_limits<double>::quiet_NaN();
    // Both comparisons are strict, so an F equal to a threshold leaves the sex at 0. The nan case
    // is taken out first.
    s.snpSex = std::isnan(s.f) ? 0 : s.f > opt.maleMinF ? 1 : s.f < opt.femaleMaxF ? 2 : 0;
  }
  return check;
}

}  // namespace pedtally::prep
