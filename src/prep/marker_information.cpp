/*
 * Judges whether the markers selected carry enough information, and writes the verdict into the
 * report without changing the selection. A first pass over the chromosomes counts polymorphic
 * markers and close neighbours and adds warnings. The selection is then turned into a MarkerMap,
 * from which expectedLods works out what LODs to expect for four relationships, and each is marked
 * as told apart or not. Both parts rely on the selection's layout: marker indices point into its
 * frequencies, and a chromosome has one distance fewer than it has markers.
 */
#include "prep/marker_information.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "files/input_files.h"
#include "prep/expected_lod.h"
#include "prep/selection_defaults.h"

namespace pedtally::prep {

namespace {

// Below these the LODs of pedtally rest on too little: with few markers
// most pairs come out "MZ twins" or "unrelated" by chance, and markers this
// close are in linkage disequilibrium, which the model takes as absent.
constexpr std::size_t kFewMarkers = 100;
// Compared with 1 minus the largest frequency, so for a marker of several alleles it is the rarer
// ones together that have to reach it.
constexpr double kMinorAllele = 0.01;
using selection::kCloseCm;
using selection::kManyClose;  // share of the neighbouring intervals

// pedtally flags a pair whose pedigree relationship is more than this many
// LOD units below the best.
constexpr double kFlagMargin = 2;
// pedtally's default error rate, doubled as pedtally doubles it.
constexpr double kErrorWeight = 0.02;

// Indexed together with the relationships of ExpectedLods, so the order here has to stay that of
// the entries there.
const char* const kNames[] = {"MZ twins", "parent/offspring", "full sibs", "half sibs"};

std::string lod(double value, double sd) {
  char buf[64];
  // Values this small print as 0.0 anyway, but -0.04 would keep its sign.
  if (std::fabs(value) < 0.05) value = 0;  // no "-0.0"
  std::snprintf(buf, sizeof buf, "%.1f (sd %.1f)", value, sd);
  return buf;
}

// The map pedtally will read from the run directory.
MarkerMap mapOf(const MarkerSelection& sel) {
  // The outer vectors run in parallel, with one entry per chromosome in written order; a
  // chromosome missing from one of them would shift the rest.
  MarkerMap map;
  map.nChrom = static_cast<int>(sel.chromosomes.size());
  for (const OutputChromosome& c : sel.chromosomes) {
    map.nMarkers.push_back(static_cast<int>(c.markers.size()));
    std::vector<double>& r = map.recFrac.emplace_back();
    // A chromosome of a single marker has no distances and so gets an empty list, but it still
    // needs its entry.
    for (double d : c.distances) r.push_back(kosambiFraction(d));
    std::vector<std::vector<double>>& f = map.alleleFreq.emplace_back();
    std::vector<int>& n = map.nAlleles.emplace_back();
    for (std::size_t k : c.markers) {
      f.push_back(sel.frequencies[k]);
      n.push_back(static_cast<int>(sel.frequencies[k].size()));
    }
  }
  return map;
}

}  // namespace

void reportInformation(const MarkerSelection& sel, Report& report) {
  std::size_t polymorphic = 0, intervals = 0, close = 0;
  std::vector<const std::vector<double>*> freqs;
  for (const OutputChromosome& c : sel.chromosomes) {
    for (std::size_t k : c.markers) {
      const std::vector<double>& f = sel.frequencies[k];
      freqs.push_back(&f);
      // The test for emptiness comes first because max_element of an empty list has nothing to
      // point to. Frequencies 0.97 and 0.03 count, as 1 - 0.97 = 0.03; 0.995 and 0.005 do not.
      polymorphic += !f.empty() && 1 - *std::max_element(f.begin(), f.end()) >= kMinorAllele;
    }
    intervals += c.distances.size();
    for (double d : c.distances) close += d < kCloseCm;
  }
  report.line("Information: " + std::to_string(polymorphic) + " of the " + std::to_string(freqs.size()) +
              " markers written are polymorphic (minor allele frequency at least " +
              formatNumber(kMinorAllele) + "); " + std::to_string(close) + " of " +
              std::to_string(intervals) + " neighbouring markers are closer than " +
              formatNumber(kCloseCm) + " cM");
  // A warning only: the run goes on and the LODs below are still worked out.
  if (polymorphic < kFewMarkers) {
    report.item("warning: fewer than " + std::to_string(kFewMarkers) +
                " polymorphic markers cannot tell the relationships apart reliably (pairs come out"
                " \"MZ twins\" or \"unrelated\" from too little information): add markers, from more"
                " chromosomes if you can, before trusting the flags");
  }
  // The share is compared by multiplying, so nothing is divided by the number of intervals, which
  // is 0 when each marker has a chromosome of its own.
  if (intervals > 0 && static_cast<double>(close) > kManyClose * static_cast<double>(intervals)) {
    report.item("warning: many neighbouring markers are closer than " + formatNumber(kCloseCm) +
                " cM, so likely in linkage disequilibrium, which pedtally takes as absent (parents"
                " and offspring then look unrelated or like MZ twins): drop the correlated ones with"
                " --ld-prune " + formatNumber(selection::kLdR2) + " and space them with --thin-cm " +
                formatNumber(selection::kThinCm) + " (what two-allele markers get by default unless"
                " --markers all)");
  }
  const ExpectedLods e = expectedLods(mapOf(sel), kErrorWeight);
  report.line("Expected LOD against unrelated over these " + std::to_string(e.markers) +
              " markers and frequencies (error rate 0.01, markers in linkage equilibrium): for a"
              " pair of the relationship, and for an unrelated pair; told apart when both lie more"
              " than the flag margin of " + formatNumber(kFlagMargin) + " from 0, two sd in. MZ"
              " twins and parent/offspring exactly, as sums over the markers; full and half sibs,"
              " whose chains link the markers along the map, from " + std::to_string(e.drawnPairs) +
              " pairs of each kind drawn along it (fixed seed) and scored as pedtally scores them");
  for (std::size_t r = 0; r < 4; ++r) {
    const LodExpectation& x = e.relationships[r];
    // Both sides must clear the margin. With 10 (sd 3) if related, 10 - 6 = 4 is above 2, and with
    // -8 (sd 2.5) if unrelated, -8 + 5 = -3 is below -2: told apart. With sd 4 the first gives 10
    // - 8 = 2, which is not above 2, and the pair is not.
    const bool apart = x.ifRelated - 2 * x.sdIfRelated > kFlagMargin &&
                       x.ifUnrelated + 2 * x.sdIfUnrelated < -kFlagMargin;
    // The separation is taken from the unrounded values and then rounded, so it can differ by 0.1
    // from the two figures printed: 3.14 and -2.14 show as 3.1 and -2.1 but are 5.3 apart.
    report.item(std::string(kNames[r]) + ": " + lod(x.ifRelated, x.sdIfRelated) + " if " + kNames[r] +
                ", " + lod(x.ifUnrelated, x.sdIfUnrelated) + " if unrelated; separation " +
                formatNumber(std::round((x.ifRelated - x.ifUnrelated) * 10) / 10) +
                (apart ? ", told apart" : ", NOT told apart reliably"));
  }
  if (e.skipped) {
    report.item(std::to_string(e.skipped) + " markers of more than 64 alleles left out of these sums");
  }
}

}  // namespace pedtally::prep
