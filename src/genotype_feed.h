// The numbers of a genotype file handed over by something other than the
// file (pedtally --bfile), so that the one reader of genotype files
// (genotype_reader.h), with every progress line and message, loads them.
#pragma once

#include <string>
#include <vector>

#include "console.h"

namespace pedtally {

class GenotypeFeed {
 public:
  virtual ~GenotypeFeed() = default;
  // The numbers of the next line of the file; empty at its end. The
  // reference stays good until the next call.
  virtual const std::vector<int>& nextLine() = 0;
};

// The feed read as TokenReader reads a file, one number at a time.
class FeedTokens {
 public:
  explicit FeedTokens(GenotypeFeed& feed) : feed_(feed) {}

  template <class What>
  int readInt(What&& what) {
    while (pos_ == line_->size()) {
      line_ = &feed_.nextLine();
      pos_ = 0;
      // Only a fault of the feed ends it early.
      if (line_->empty()) fatalLine("The genotypes end before " + what());
    }
    return (*line_)[pos_++];
  }

 private:
  GenotypeFeed& feed_;
  const std::vector<int> none_;
  const std::vector<int>* line_ = &none_;
  std::size_t pos_ = 0;
};

}  // namespace pedtally
