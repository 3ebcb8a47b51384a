// A run on PLINK binary files (pedtally --bfile PREFIX).
//
// PREFIX.bed, .bim and .fam are converted by the rules of pedtally-prep at
// its default options (its own code, not a copy), and the run then loads
// pedtally.map and pedtally.gen as it would from a run directory, but from
// memory: nothing but the result, the key and the report is written, and
// every line the run prints and every byte of the result are those of
// `pedtally-prep --bfile PREFIX --out D` followed by `pedtally -C D`.
//
// The key (pedtally_ids.csv) and the report (prep_report.txt) go beside the
// result file, D being its directory, each written under a temporary name
// and renamed into place after the result, so that a run that fails leaves
// the earlier result, key and report as they were.
#pragma once

#include <string>

#include "run_options.h"

namespace pedtally {

class PlinkBinaryRun {
 public:
  // Converts options.bfile. Throws prep::InputError (the message
  // pedtally-prep gives) for input that has to be fixed.
  explicit PlinkBinaryRun(const RunOptions& options);
  PlinkBinaryRun(const PlinkBinaryRun&) = delete;
  PlinkBinaryRun& operator=(const PlinkBinaryRun&) = delete;
  ~PlinkBinaryRun();

  // What pedtally-prep prints for the conversion.
  const std::string& printed() const { return printed_; }
  // Paths the loaders open to read the converted pedtally.map and
  // pedtally.gen.
  const std::string& mapSource() const { return map_.path; }
  const std::string& genSource() const { return gen_.path; }

  // Writes the key and the report beside the result; on failure, returns
  // the path that could not be written (an earlier file of that name is
  // left as it was), else an empty string.
  std::string writeKeyAndReport() const;

 private:
  // A file that lives in memory only and is opened by path.
  struct MemoryFile {
    int fd = -1;
    std::string path;
  };
  static MemoryFile inMemory(const char* name, const std::string& content);

  std::string dir_;
  std::string printed_;
  std::string key_, report_;
  MemoryFile map_, gen_;
};

}  // namespace pedtally
