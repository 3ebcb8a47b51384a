#include "report/family_tallies.h"

#include <algorithm>

namespace pedtally::report {

namespace {

// More flagged pairs first, then the lower family number.
bool ranksBefore(const RankedFamily& a, const RankedFamily& b) {
  if (a.second.flagged != b.second.flagged) return a.second.flagged > b.second.flagged;
  return a.first < b.first;
}

}  // namespace

FamilyTallies::FamilyTallies(std::size_t shown, std::size_t openLimit)
    : shown_(shown), openLimit_(openLimit), nextClose_(openLimit) {}

void FamilyTallies::add(const PairRow& row) {
  highest_ = std::max(highest_, row.fam1);
  count(row.fam1, row.flagged);
  if (row.fam2 != row.fam1) count(row.fam2, row.flagged);
  if (open_.size() >= nextClose_) {
    close(highest_);
    // An all-pairs file keeps most of its families open: look again only
    // once they have doubled, not at every row.
    nextClose_ = std::max(openLimit_, 2 * open_.size());
  }
}

void FamilyTallies::count(int family, bool flagged) {
  auto [it, fresh] = open_.try_emplace(family);
  if (fresh) {
    if (family < closedBelow_) {
      // The file comes back to a family that was complete in pedtally's
      // order: take its tallies off the board, or they are lost.
      auto onBoard = board_.find(family);
      if (onBoard != board_.end()) {
        it->second = onBoard->second;
        board_.erase(onBoard);
      } else {
        ++families_;
        if (trimmed_) exact_ = false;
      }
    } else {
      ++families_;
    }
  }
  ++it->second.pairs;
  it->second.flagged += flagged;
}

void FamilyTallies::close(int below) {
  auto end = open_.lower_bound(below);
  board_.insert(open_.begin(), end);
  open_.erase(open_.begin(), end);
  closedBelow_ = std::max(closedBelow_, below);
  if (board_.size() <= shown_) return;
  std::vector<RankedFamily> ranked(board_.begin(), board_.end());
  std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown_), ranked.end(),
                   ranksBefore);
  ranked.resize(shown_);
  board_ = std::map<int, FamilyTally>(ranked.begin(), ranked.end());
  trimmed_ = true;
}

std::vector<RankedFamily> FamilyTallies::take() && {
  std::vector<RankedFamily> ranked(board_.begin(), board_.end());
  ranked.insert(ranked.end(), open_.begin(), open_.end());
  std::sort(ranked.begin(), ranked.end(), ranksBefore);
  if (ranked.size() > shown_) ranked.resize(shown_);
  return ranked;
}

}  // namespace pedtally::report
