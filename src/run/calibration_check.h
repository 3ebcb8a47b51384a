// Whether a run's own unrelated pairs score as the model predicts: the
// calibration check of the modern command line. Its lines go to standard
// error; they say what was compared, whether it agrees, the likely cause and
// the option that fixes it where it does not, and how many flags chance
// alone makes among the run's unrelated pairs.
#pragma once

#include <string>
#include <vector>

#include "model/likelihood.h"
#include "model/lod_distribution.h"

namespace pedtally {

// Below this many pairs the check does not judge.
inline constexpr int kFewestCheckedPairs = 50;

struct CalibrationInputs {
  // Ratios of a sample of the pairs recorded unrelated, each qualifying for
  // a row, and how many such pairs the run holds (those it walks).
  std::vector<LlrVector> observed;
  long long unrelatedPairs = 0;
  // The model's prediction for such pairs at the run's markers, frequencies
  // and typed share: the unlinked sums exactly, and pairs drawn along the
  // map through the chains.
  UnlinkedLods expected;
  std::vector<LlrVector> drawn;
  int markers = 0;
  double closeShare = 0;  // of neighbouring markers closer than kCloseCm
  double doubledErrorRate = 0;
  // The screen: the pairs of different families it looked at, and of those
  // the ones it left out; -1 where the walk had no screen.
  long long screened = -1, screenedOut = 0;
};

// Markers closer than this are likely in linkage disequilibrium.
inline constexpr double kCloseCm = 0.1;

// The measures the check judges by.
struct CalibrationMeasures {
  double poRobustSd = 0, poExpectedSd = 0;
  // Medians and robust sds (in LodSpread's mean and sd) of the observed
  // pairs' sib chains and of the drawn ones'.
  LodSpread fullSibs, halfSibs, fullSibsNull, halfSibsNull;
  double flagChance = 0;  // of an unrelated pair, by the model
  bool poWide = false, sibsHigh = false, sibsWide = false, grossly = false;
  bool disagrees() const { return poWide || sibsHigh || sibsWide || grossly; }
};
CalibrationMeasures measureCalibration(const CalibrationInputs& in);

// The check's lines, each ending in a newline.
std::vector<std::string> calibrationLines(const CalibrationInputs& in);

}  // namespace pedtally
