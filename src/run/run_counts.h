// What a walk did with its pairs, for the closing line and the run
// summary: how many it had in scope, scored, compared and wrote, and every
// compared pair by its putative and inferred relationship with the flagged
// ones among them.
#pragma once

#include <array>
#include <cstddef>

#include "model/scored_relationships.h"

namespace pedtally {

struct RunCounts {
  static constexpr std::size_t kClasses = static_cast<std::size_t>(kAllRelationships);

  long long considered = 0;  // pairs in scope of the walk (of this part)
  long long evaluated = 0;   // of those, scored (all but the ones the screen cleared)
  long long compared = 0;    // with enough markers typed in both for a row
  long long written = 0;     // rows in the result
  // By putative, then inferred relationship (the codes of both tables).
  std::array<std::array<long long, kClasses>, kClasses> pairs{}, flagged{};
  // The data the walk ran on: markers, individuals, and those typed.
  long long markers = 0, individuals = 0, typed = 0;
  // The screen, where the walk ran it: pairs of different families it
  // looked at, and of those the ones it passed on to be scored.
  bool screen = false;
  double screenKinship = 0;
  long long screened = 0, passed = 0;

  void count(int putative, int inferred, bool isFlagged) {
    const auto p = static_cast<std::size_t>(putative), i = static_cast<std::size_t>(inferred);
    ++pairs[p][i];
    flagged[p][i] += isFlagged;
  }
  long long flaggedTotal() const {
    long long n = 0;
    for (const auto& row : flagged) {
      for (long long f : row) n += f;
    }
    return n;
  }

  // The walk's pair counts as one array of numbers (not the data's sizes
  // nor the screen's figures), to be added over workers or processes.
  static constexpr std::size_t kFlat = 4 + 2 * kClasses * kClasses;
  std::array<long long, kFlat> flat() const {
    std::array<long long, kFlat> out{considered, evaluated, compared, written};
    std::size_t at = 4;
    for (const auto* table : {&pairs, &flagged}) {
      for (const auto& row : *table) {
        for (long long v : row) out[at++] = v;
      }
    }
    return out;
  }
  void add(const std::array<long long, kFlat>& in) {
    considered += in[0];
    evaluated += in[1];
    compared += in[2];
    written += in[3];
    std::size_t at = 4;
    for (auto* table : {&pairs, &flagged}) {
      for (auto& row : *table) {
        for (long long& v : row) v += in[at++];
      }
    }
  }
};

}  // namespace pedtally
