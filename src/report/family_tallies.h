// Pairs and flagged pairs per family, for the page's table of the families
// with the most flagged pairs.
//
// pedtally writes a result file family by family, each row pairing a family
// with itself or a later one, so a family's tallies are complete once a row
// of a later family has come. The tallies of families still open are kept
// exact; when there are many, the complete ones move to a board that keeps
// only the `shown` with the most flagged pairs (all the page shows) and a
// count of the others. Memory is then the open families (all of them only
// in an all-pairs file, whose rows grow with their square) and the board,
// however many families of a few pairs the file has.
//
// A file in another order (edited or put together by hand) still gets exact
// tallies while its families fit among the open ones; past that, a family
// that comes back after it left the board makes the tallies approximate,
// which exact() says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "report/result_file.h"

namespace pedtally::report {

struct FamilyTally {
  std::int64_t pairs = 0;    // rows with a member in the family
  std::int64_t flagged = 0;
};

using RankedFamily = std::pair<int, FamilyTally>;

class FamilyTallies {
 public:
  // `openLimit`: how many open families are held before the complete ones
  // move to the board (a parameter for the tests).
  explicit FamilyTallies(std::size_t shown, std::size_t openLimit = 1 << 16);

  // A row counts for both of its families (once when they are the same).
  void add(const PairRow& row);

  // The families with the most flagged pairs first (the lower number first
  // among equals), at most `shown` of them.
  std::vector<RankedFamily> take() &&;

  // Families with at least one row.
  std::int64_t families() const { return families_; }
  bool exact() const { return exact_; }
  // Families held now, for the memory bound.
  std::size_t held() const { return open_.size() + board_.size(); }

 private:
  void count(int family, bool flagged);
  // Moves the open families below `below` to the board and trims it.
  void close(int below);

  std::size_t shown_;
  std::size_t openLimit_;
  std::size_t nextClose_;      // open families at which close() runs next
  std::map<int, FamilyTally> open_;
  std::map<int, FamilyTally> board_;  // complete, at most `shown` after close()
  int highest_ = std::numeric_limits<int>::min();  // the highest fam1 so far
  int closedBelow_ = std::numeric_limits<int>::min();
  bool trimmed_ = false;       // a family has left the board
  bool exact_ = true;
  std::int64_t families_ = 0;
};

}  // namespace pedtally::report
