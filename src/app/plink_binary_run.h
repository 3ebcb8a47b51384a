// A run on PLINK binary files (pedtally --bfile PREFIX).
//
// PREFIX.bed, .bim and .fam are converted by the rules of pedtally-prep
// (its own code, not a copy) at the marker and frequency options given
// (RunOptions::conversionOptions), and the run then loads
// pedtally.map and pedtally.gen as it would from a run directory: the map
// from its text, held in memory, and the genotypes straight from the
// .bed's two-bit codes, which the conversion keeps as they are, into the
// compact store. Nothing but the result, the key and the report is written,
// and every line the run prints and every byte of the result are those of
// `pedtally-prep --bfile PREFIX --out D OPTIONS` followed by
// `pedtally --dir D`.
//
// The key (pedtally_ids.csv) and the report (prep_report.txt), and where the
// fileset has X markers the sex check (sex_check.tsv), go beside the result
// file, D being its directory, so the result must be a regular file
// or not exist yet (not a device such as /dev/null, nor a FIFO). The
// result, the key and the report are one set (file_set.h): each is written
// in full under a temporary name, and only then are the set record
// (pedtally_set.txt) and the three renamed into place, holding D's lock.
// A run that fails leaves the earlier files as they were; a run killed
// between the renames leaves files that pedtally-report refuses as mixed,
// never reads as one set.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/content_digest.h"
#include "prep/sex_check.h"
#include "run/genotype_feed.h"
#include "run/run_options.h"

namespace pedtally {

namespace prep {
struct Conversion;
}

class AtomicOutput;
class IdKey;

class PlinkBinaryRun : public GenotypeFeed {
 public:
  // Converts options.bfile. Throws prep::InputError (the message
  // pedtally-prep gives) for input that has to be fixed.
  explicit PlinkBinaryRun(const RunOptions& options);
  PlinkBinaryRun(const PlinkBinaryRun&) = delete;
  PlinkBinaryRun& operator=(const PlinkBinaryRun&) = delete;
  ~PlinkBinaryRun() override;

  // What pedtally-prep prints for the conversion, and on standard error
  // what the default marker selection did (empty when nothing).
  const std::string& printed() const { return printed_; }
  const std::string& notice() const { return notice_; }
  // The path the map's loader opens to read the converted pedtally.map.
  const std::string& mapSource() const { return mapPath_; }
  // The path of the conversion's cluster file under --within; empty
  // without it.
  const std::string& clustersSource() const { return clustersPath_; }

  // Fills the store with the families, individuals and genotypes of the
  // converted pedtally.gen, in its order, from the .bed's codes; the
  // conversion, codes and all, is let go once the store holds them.
  void fill(GenotypeStore& store) override;

  // The conversion's key, for rows that name the study's people.
  const std::shared_ptr<const IdKey>& key() const { return idKey_; }

  // What the sex check found, for the run's summary.
  const prep::SexFindings& sexFindings() const { return sexFindings_; }

  // The files the conversion reads.
  static std::vector<std::string> inputPaths(const RunOptions& options);

  // Whether options.idsFile names the key that the run itself writes
  // beside its result, which is then the conversion's, not an input.
  static bool namesOwnKey(const RunOptions& options);

  // The key, the report, the sex check and the set record that a run with
  // `options` may write beside its result.
  static std::vector<std::string> companionPaths(const RunOptions& options);

  // Puts the result (written in full, not yet committed), the key and the
  // report in place as one set, see above. On failure, returns the path
  // that could not be written and sets `reason` to why, else an empty
  // string; the result is abandoned then. `summary`, where it names a file
  // of the result's directory, joins the set with the text it gives for the
  // result's content.
  struct SetSummary {
    std::string name;
    std::function<std::string(const FileDigest& result)> text;
  };
  std::string commitSet(AtomicOutput& result, const std::string& resultPath, std::string& reason,
                        const SetSummary& summary = {}) const;
  // The directory of the set.
  const std::string& directory() const { return dir_; }

 private:
  std::string dir_;
  int threads_;  // for filling the store
  std::string printed_, notice_;
  std::string key_, report_, sexCheck_;  // sexCheck_ empty without a check
  prep::SexFindings sexFindings_;
  std::shared_ptr<const IdKey> idKey_;
  int mapFd_ = -1;
  std::string mapPath_;
  int clustersFd_ = -1;
  std::string clustersPath_;

  std::unique_ptr<prep::Conversion> conversion_;
};

}  // namespace pedtally
