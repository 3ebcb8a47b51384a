#include "run/calibration_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/verdict.h"

namespace pedtally {

namespace {

// The measured rules: a robust sd of LOD(PO) above this times its
// expectation, a sib chain's mean more than one null sd above the null's,
// or its sd above this times the null's.
constexpr double kWidePo = 1.10;
constexpr double kWideSibs = 1.5;
// The scale that makes the median absolute deviation an sd under normality.
constexpr double kMadToSd = 1.4826;
// The flag's margin: an unrelated pair is flagged when another
// relationship's LOD exceeds this.
constexpr double kFlagMargin = 2;
constexpr double kManyClose = 0.25;
// Expected counts and chances below this are shown as "below" it.
constexpr double kFewestShown = 1e-6;

std::vector<double> lodsOf(const std::vector<LlrVector>& llrs, std::size_t r) {
  std::vector<double> out;
  for (const LlrVector& llr : llrs) {
    if (std::isfinite(llr[r])) out.push_back(llr[r] / kLodDivisor);
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t h = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
  const double upper = v[h];
  if (v.size() % 2) return upper;
  return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h)) + upper) / 2;
}

double robustSd(const std::vector<double>& v) {
  const double m = median(v);
  std::vector<double> deviations;
  deviations.reserve(v.size());
  for (double x : v) deviations.push_back(std::fabs(x - m));
  return kMadToSd * median(deviations);
}

// The chance that a normal LOD of this spread exceeds the flag's margin.
double aboveMargin(const LodSpread& s) {
  if (!(s.sd > 0)) return s.mean > kFlagMargin ? 1 : 0;
  return 0.5 * std::erfc((kFlagMargin - s.mean) / (s.sd * std::sqrt(2.0)));
}

std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, a, b, c, d);
  return buf;
}

// Median and robust sd (the median absolute deviation scaled): a few true
// relatives among the pairs recorded unrelated, which the run is there to
// find, move neither.
LodSpread robustSpread(const std::vector<LlrVector>& llrs, std::size_t r) {
  const std::vector<double> lods = lodsOf(llrs, r);
  return {median(lods), robustSd(lods)};
}

}  // namespace

CalibrationMeasures measureCalibration(const CalibrationInputs& in) {
  CalibrationMeasures m;
  m.poRobustSd = robustSd(lodsOf(in.observed, 1));
  m.poExpectedSd = in.expected.ifUnrelated[1].sd;
  m.fullSibs = robustSpread(in.observed, 2);
  m.halfSibs = robustSpread(in.observed, 3);
  m.fullSibsNull = robustSpread(in.drawn, 2);
  m.halfSibsNull = robustSpread(in.drawn, 3);
  m.poWide = m.poRobustSd > kWidePo * m.poExpectedSd;
  m.sibsHigh = m.fullSibs.mean > m.fullSibsNull.mean + m.fullSibsNull.sd ||
               m.halfSibs.mean > m.halfSibsNull.mean + m.halfSibsNull.sd;
  m.sibsWide = m.fullSibs.sd > kWideSibs * m.fullSibsNull.sd ||
               m.halfSibs.sd > kWideSibs * m.halfSibsNull.sd;
  m.grossly = m.fullSibs.mean > 0;
  const std::array<LodSpread, 4> drawn = lodSpreads(in.drawn);
  // Flagged when any relationship's LOD exceeds the margin: the unlinked
  // ones exactly spread, the chains as drawn, each taken as normal. The
  // four rise together (a pair that shares much looks like every
  // relative), so the likeliest of them stands for all.
  const LodSpread spreads[4] = {in.expected.ifUnrelated[0], in.expected.ifUnrelated[1], drawn[2],
                                drawn[3]};
  for (const LodSpread& s : spreads) m.flagChance = std::max(m.flagChance, aboveMargin(s));
  return m;
}

std::vector<std::string> calibrationLines(const CalibrationInputs& in) {
  std::vector<std::string> lines;
  const std::string p = "pedtally: calibration: ";
  const auto n = static_cast<int>(in.observed.size());
  if (!(in.doubledErrorRate > 0)) {
    lines.push_back(p + "not checked at an error rate of 0 (unrelated pairs' parent/offspring"
                        " LODs are then infinite)\n");
  } else if (n < kFewestCheckedPairs) {
    lines.push_back(p + "not checked: " + std::to_string(n) +
                    " pairs recorded unrelated and typed at enough markers, fewer than the " +
                    std::to_string(kFewestCheckedPairs) + " the check needs\n");
  } else {
    const CalibrationMeasures m = measureCalibration(in);
    lines.push_back(p + std::to_string(n) + " pairs recorded unrelated (a fixed sample)"
                    " against the model at these " + std::to_string(in.markers) +
                    " markers and frequencies\n");
    lines.push_back(p + format("parent/offspring LOD: robust sd %.1f, expected %.1f (agrees up to"
                               " %.2f times)\n", m.poRobustSd, m.poExpectedSd, kWidePo));
    lines.push_back(p + format("full sibs LOD: median %.2f, robust sd %.2f; the model's %.2f, %.2f",
                               m.fullSibs.mean, m.fullSibs.sd, m.fullSibsNull.mean,
                               m.fullSibsNull.sd) +
                    " (" + std::to_string(in.drawn.size()) + " unrelated pairs drawn along the map)\n");
    lines.push_back(p + format("half sibs LOD: median %.2f, robust sd %.2f; the model's %.2f, %.2f\n",
                               m.halfSibs.mean, m.halfSibs.sd, m.halfSibsNull.mean,
                               m.halfSibsNull.sd));
    const double expectedFlags = m.flagChance * static_cast<double>(in.unrelatedPairs);
    lines.push_back(p + "expected false flags by chance among the " +
                    std::to_string(in.unrelatedPairs) + " pairs recorded unrelated of this run: " +
                    (expectedFlags < kFewestShown ? format("below %g", kFewestShown)
                                                  : format("%.3g", expectedFlags)) +
                    (m.flagChance < kFewestShown ? "\n" : format(" (%.3g a pair)\n", m.flagChance)));
    if (m.disagrees()) {
      std::string what;
      auto add = [&what](bool fired, const std::string& text) {
        if (fired) what += (what.empty() ? "" : "; ") + text;
      };
      add(m.grossly, format("unrelated pairs score as full sibs (median full sibs LOD %.2f)",
                            m.fullSibs.mean));
      add(m.poWide, format("the parent/offspring LODs spread %.2f times as wide as the model's",
                           m.poRobustSd / m.poExpectedSd));
      add(m.sibsHigh, "the sib chains' median lies more than one robust sd above the model's");
      add(m.sibsWide, format("the sib chains' robust sd is more than %.1f times the model's", kWideSibs));
      lines.push_back("pedtally: warning: the LODs of the pairs recorded unrelated do not follow"
                      " the model: " + what + "; the flags, and the expected number above, are"
                      " not to be trusted as they stand\n");
      const bool dense = in.closeShare > kManyClose;
      const std::string ld = "linkage disequilibrium between close markers (" +
                             format("%.0f", 100 * in.closeShare) +
                             " % of neighbouring markers closer than 0.1 cM): select markers with"
                             " pedtally-prep --ld-prune 0.1 --thin-cm 0.1 (the same options with"
                             " --bfile)";
      const std::string structure = "population structure (frequencies pooled over populations):"
                                    " give the populations with --within FILE";
      const std::string error = "an error rate unlike the data's: set it with --err";
      lines.push_back("pedtally: likely cause: " + (dense ? ld : structure) + "; else " +
                      (dense ? structure : ld) + "; or " + error + "\n");
    } else {
      lines.push_back(p + "the LODs agree with the model\n");
    }
  }
  if (in.screened >= 0) {
    lines.push_back(p + "the screen left out " + std::to_string(in.screenedOut) + " of the " +
                    std::to_string(in.screened) + " pairs of different families it looked at\n");
  }
  return lines;
}

}  // namespace pedtally
