// What a run is asked to do, filled from the command line and read by the
// driver and the evaluators.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/result_table.h"
#include "model/scored_relationships.h"

namespace pedtally {

class IdKey;

// Which data rows the result file keeps: all of them; the flagged ones; or
// the flagged ones and those whose putative or inferred relationship is not
// "unrelated". The header and the empty lines stay whatever is kept.
enum class RowsKept { kAll, kFlagged, kRelated };

struct RunOptions {
  double errorRate = 0.01;  // the genotyping error rate as given
  bool allPairs = false;    // all pairs across families, else pairs within families
  // The files, by the names the progress lines show; they are read from
  // `dir` (empty: the working directory), and the result is written there
  // too unless `outPath` names another file.
  std::string mapFile = "pedtally.map";
  std::string genFile = "pedtally.gen";
  std::string outFile = "pedtally_out.csv";
  std::string dir;
  std::string outPath;
  // A PLINK binary prefix: the run converts PREFIX.bed/.bim/.fam in memory
  // instead of reading mapFile and genFile (plink_binary_run.h).
  std::string bfile;
  // The converter's marker and frequency options given with --bfile, by
  // name (without "--") and value ("" for a flag), in the order given;
  // already checked, and applied as pedtally-prep applies them.
  std::vector<std::pair<std::string, std::string>> conversionOptions;
  int threads = 0;  // the engine's workers; 0: every CPU the process may run on
  RowsKept keep = RowsKept::kAll;
  std::string idsFile;    // a key of source identifiers for the identifier columns
  // Whether the rows name the study's people wherever the run knows a key
  // without --ids (a --bfile run's own): the table formats do, the classic
  // format only under --ids.
  bool idsWhenKnown = false;
  // The key the identifier columns come from when the run holds it in
  // memory (a --bfile run's own conversion key, set by the driver), read
  // instead of idsFile; null otherwise.
  std::shared_ptr<const IdKey> keyInMemory;
  ResultFormat format = ResultFormat::kClassic;  // the result file's layout (--format)
  // The relationships each pair is scored for (--relationships).
  RelationshipSet relationships = RelationshipSet::kFive;
  bool progress = false;  // a progress bar on standard error
  // --part I/N: only the rows of the I-th (from 1) of N slices of equal work
  // of the walk; 1 of 1 is the whole run.
  struct Part {
    int index = 1, count = 1;
  } part;
  // The screen of the all-pairs walk under --keep flagged or related: off,
  // or on at a kinship threshold (negative: the default one).
  bool screen = true;
  double screenKinship = -1;
  // The calibration check after the walk, on standard error: the modern
  // command line's, never the classic one's.
  bool calibrationCheck = false;
  // The closing line and the run summary (the modern command line's): the
  // command line as given, and --summary's file (empty: beside the result).
  bool runSummary = false;
  std::vector<std::string> commandLine;
  std::string summaryPath;

  // Frequencies per cluster: --within FILE, a PLINK cluster file for the
  // --bfile conversion; clustersFile, the cluster file the engine reads
  // (a run directory's pedtally_clusters.txt, or the conversion's in
  // memory), which the driver finds where the modern form asks for it.
  std::string within;
  bool clustersWhenPresent = false;
  std::string clustersFile;

  std::string inDir(const std::string& name) const { return dir.empty() ? name : dir + "/" + name; }
  std::string mapPath() const { return inDir(mapFile); }
  std::string genPath() const { return inDir(genFile); }
  std::string resultPath() const { return outPath.empty() ? inDir(outFile) : outPath; }
  // -o -: the result to standard output, the run's lines to standard error.
  bool resultToStandardOutput() const { return outPath == "-"; }

  // The rate as the likelihoods take it: two errors per genotype pair. The
  // run holds only this value from the command line on, and its settings
  // line prints half of it.
  double doubledErrorRate() const { return errorRate + errorRate; }
};

}  // namespace pedtally
