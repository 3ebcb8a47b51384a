// The calibration check's rules on pairs drawn from the model, as they are
// and bent the ways miscalibrated data bend them, and its lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model/lod_distribution.h"
#include "model/verdict.h"
#include "run/calibration_check.h"

namespace pedtally {
namespace {

// The same rate goes into the expected LODs, both draws and doubledErrorRate, so pairs left unbent
// agree with the model.
constexpr double kErr = 0.02;

// One chromosome whose neighbouring markers recombine at 0.5, so each is inherited independently
// of the others. There is one gap fewer than markers, so at least 1 marker is needed: with 0 the
// size would be -1 cast to a huge unsigned number.
MarkerMap unlinkedMap(int markers) {
  MarkerMap map;
  map.nChrom = 1;
  map.nMarkers = {markers};
  map.recFrac = {std::vector<double>(static_cast<std::size_t>(markers - 1), 0.5)};
  map.alleleFreq = {std::vector<std::vector<double>>(static_cast<std::size_t>(markers), {0.7, 0.3})};
  map.nAlleles = {std::vector<int>(static_cast<std::size_t>(markers), 2)};
  return map;
}

// The model's inputs for `map`, with `observed` pairs drawn as the model
// says and then bent by `bend`.
CalibrationInputs inputsFor(const MarkerMap& map, int observed,
                            const std::function<void(std::size_t, LlrVector&)>& bend) {
  CalibrationInputs in;
  std::vector<const std::vector<double>*> freqs;
  // By reference, because the pointers must lead into map; a loop copy would be gone when
  // unlinkedLods reads them.
  for (const std::vector<double>& f : map.alleleFreq[0]) freqs.push_back(&f);
  in.expected = unlinkedLods(freqs, kErr);
  in.drawn = drawPairs(map, DrawnPair::kUnrelated, 200, kErr, 1);
  in.observed = drawPairs(map, DrawnPair::kUnrelated, observed, kErr, 2);
  // Only the observed pairs are bent; expected and drawn stay as the model gives them, to be
  // compared against.
  for (std::size_t k = 0; k < in.observed.size(); ++k) bend(k, in.observed[k]);
  in.unrelatedPairs = 1000;
  in.markers = map.nMarkers[0];
  in.doubledErrorRate = kErr;
  return in;
}

// Measures an unbent set first to learn the model's centres and spreads, then states most bends in
// those units. All four flags are checked in every case, so a rule that fires on another's bend
// also fails.
TEST(CalibrationCheck, EachRuleFiresOnTheBendItIsFor) {
  const MarkerMap map = unlinkedMap(150);
  const CalibrationInputs base = inputsFor(map, 10, [](std::size_t, LlrVector&) {});
  const CalibrationMeasures model = measureCalibration(base);
  // The bends change log-likelihood ratios, while means and sds are in LODs; multiplying by this
  // takes a LOD to the scale of the ratios.
  const double ln10 = kLodDivisor;
  // Entry 1 of the vector is parent/offspring, 2 full sibs and 3 half sibs, as the bends below use
  // them.
  const double poMean = base.expected.ifUnrelated[1].mean;
  const double fsSd = model.fullSibsNull.sd, hsSd = model.halfSibsNull.sd;
  const double fsMedian = model.fullSibsNull.mean, hsMedian = model.halfSibsNull.mean;
  struct Case {
    const char* name;
    std::function<void(std::size_t, LlrVector&)> bend;
    bool poWide, sibsHigh, sibsWide, grossly;
  };
  // The last bend moves the centre of the full sib LOD to 2, since fsMedian + (2 - fsMedian) = 2;
  // that must count as gross, where two sds higher must not.
  const Case cases[] = {
      {"as the model says", [](std::size_t, LlrVector&) {}, false, false, false, false},
      // True relatives among the pairs recorded unrelated are what the run
      // is for: one in twenty moves none of the robust measures.
      {"a few true full sibs", [&](std::size_t k, LlrVector& l) { if (k % 20 == 0) l = {-50, 20, 40, 20}; },
       false, false, false, false},
      {"parent/offspring spread 1.3 times (pooled populations)",
       [&](std::size_t, LlrVector& l) { l[1] = poMean * ln10 + 1.3 * (l[1] - poMean * ln10); },
       true, false, false, false},
      {"sib chains two sds higher",
       [&](std::size_t, LlrVector& l) { l[2] += 2 * fsSd * ln10; l[3] += 2 * hsSd * ln10; },
       false, true, false, false},
      {"sib chains spread twice as wide",
       [&](std::size_t, LlrVector& l) {
         // Doubles the distance from the centre and leaves the centre alone: with a centre of -4,
         // a LOD of -3 becomes -4 + 2 * 1 = -2.
         l[2] = fsMedian * ln10 + 2 * (l[2] - fsMedian * ln10);
         l[3] = hsMedian * ln10 + 2 * (l[3] - hsMedian * ln10);
       },
       false, false, true, false},
      {"unrelated pairs scored as full sibs (runs of LD)",
       [&](std::size_t, LlrVector& l) { l[2] += (2 - fsMedian) * ln10; },
       false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CalibrationMeasures m = measureCalibration(inputsFor(map, 1000, c.bend));
    EXPECT_EQ(m.poWide, c.poWide) << m.poRobustSd << " against " << m.poExpectedSd;
    EXPECT_EQ(m.sibsHigh, c.sibsHigh) << m.fullSibs.mean << " " << m.halfSibs.mean;
    EXPECT_EQ(m.sibsWide, c.sibsWide) << m.fullSibs.sd << " " << m.halfSibs.sd;
    EXPECT_EQ(m.grossly, c.grossly);
  }
}

// The chance of a false flag by the model against the share of drawn
// unrelated pairs flagged, on markers few enough for flags to be common and
// enough for the normal tails to hold (on fewer they overstate it).
TEST(CalibrationCheck, FalseFlagChanceIsTheDrawnPairsShare) {
  const MarkerMap map = unlinkedMap(120);
  const CalibrationInputs in = inputsFor(map, 20000, [](std::size_t, LlrVector&) {});
  int flagged = 0;
  for (const LlrVector& llr : in.observed) flagged += judgePair(llr, kUnrelated).flagged;
  const double share = flagged / 20000.0;
  // With too few flags the share would be mostly chance, and with none the upper bound below would
  // be 0.
  ASSERT_GT(flagged, 20);
  const double chance = measureCalibration(in).flagChance;
  // Agreement within a factor of two either way: a share of 0.004 allows a chance between 0.002
  // and 0.008.
  EXPECT_GT(chance, share / 2);
  EXPECT_LT(chance, share * 2);
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(CalibrationCheck, LinesSayWhatWasCheckedAndWhatFixesIt) {
  const MarkerMap map = unlinkedMap(150);
  const auto none = [](std::size_t, LlrVector&) {};
  const auto wide = [](std::size_t, LlrVector& l) { l[1] *= 3; };

  CalibrationInputs calibrated = inputsFor(map, 500, none);
  std::vector<std::string> lines = calibrationLines(calibrated);
  EXPECT_TRUE(has(lines, "the LODs agree with the model"));
  EXPECT_FALSE(has(lines, "warning"));
  EXPECT_TRUE(has(lines, "among the 1000 pairs recorded unrelated of this run"));
  EXPECT_FALSE(has(lines, "screen"));
  for (const std::string& l : lines) EXPECT_EQ(l.back(), '\n');

  CalibrationInputs dense = inputsFor(map, 500, wide);
  // The bend is the same as for sparse below, so the different cause and remedy come from the
  // fields set here.
  dense.closeShare = 0.6;
  dense.screened = 900;
  dense.screenedOut = 850;
  lines = calibrationLines(dense);
  ASSERT_TRUE(has(lines, "warning"));
  EXPECT_TRUE(has(lines, "likely cause: linkage disequilibrium"));
  EXPECT_TRUE(has(lines, "--ld-prune"));
  EXPECT_TRUE(has(lines, "the screen left out 850 of the 900 pairs"));

  CalibrationInputs sparse = inputsFor(map, 500, wide);
  lines = calibrationLines(sparse);
  EXPECT_TRUE(has(lines, "likely cause: population structure"));
  EXPECT_TRUE(has(lines, "--within"));
  EXPECT_TRUE(has(lines, "--err"));

  // One pair below the limit of 50: a single line says so and no verdict is given.
  lines = calibrationLines(inputsFor(map, kFewestCheckedPairs - 1, none));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(has(lines, "not checked: 49 pairs"));

  CalibrationInputs noErrors = inputsFor(map, 500, none);
  noErrors.doubledErrorRate = 0;
  lines = calibrationLines(noErrors);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(has(lines, "not checked at an error rate of 0"));
}

}  // namespace
}  // namespace pedtally
