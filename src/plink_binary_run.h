// A run on PLINK binary files (pedtally --bfile PREFIX).
//
// PREFIX.bed, .bim and .fam are converted by the rules of pedtally-prep at
// its default options (its own code, not a copy), and the run then loads
// pedtally.map and pedtally.gen as it would from a run directory: the map
// from its text, held in memory, and the genotypes straight from the
// conversion as the numbers that pedtally.gen would hold, through the same
// reader. Nothing but the result, the key and the report is written, and
// every line the run prints and every byte of the result are those of
// `pedtally-prep --bfile PREFIX --out D` followed by `pedtally --dir D`.
//
// The key (pedtally_ids.csv) and the report (prep_report.txt) go beside the
// result file, D being its directory, each written under a temporary name
// and renamed into place after the result, so that a run that fails leaves
// the earlier result, key and report as they were.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "genotype_feed.h"
#include "run_options.h"

#include "prep/dataset.h"

namespace prep {
struct Conversion;
}

namespace pedtally {

class PlinkBinaryRun : public GenotypeFeed {
 public:
  // Converts options.bfile. Throws prep::InputError (the message
  // pedtally-prep gives) for input that has to be fixed.
  explicit PlinkBinaryRun(const RunOptions& options);
  PlinkBinaryRun(const PlinkBinaryRun&) = delete;
  PlinkBinaryRun& operator=(const PlinkBinaryRun&) = delete;
  ~PlinkBinaryRun() override;

  // What pedtally-prep prints for the conversion.
  const std::string& printed() const { return printed_; }
  // The path the map's loader opens to read the converted pedtally.map.
  const std::string& mapSource() const { return mapPath_; }

  // The numbers of the converted pedtally.gen, line by line, once; the
  // conversion is let go with the last individual's line.
  const std::vector<int>& nextLine() override;

  // Writes the key and the report beside the result; on failure, returns
  // the path that could not be written (an earlier file of that name is
  // left as it was), else an empty string.
  std::string writeKeyAndReport() const;

 private:
  std::string dir_;
  std::string printed_;
  std::string key_, report_;
  int mapFd_ = -1;
  std::string mapPath_;

  std::unique_ptr<prep::Conversion> conversion_;
  std::vector<std::size_t> columns_;  // the markers written, in map order
  bool headerDone_ = false;
  std::size_t next_ = 0;  // into the writing order of individuals
  std::size_t familyEnd_ = 0;
  std::vector<int> line_;
  static constexpr std::size_t kBlock = 64;
  std::size_t blockStart_ = 0, blockEnd_ = 0;
  std::vector<prep::Call> block_;  // kBlock individuals' calls, one row each
};

}  // namespace pedtally
