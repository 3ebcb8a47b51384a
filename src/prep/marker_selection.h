// Which markers go into the run, in what order, with what distances and
// allele frequencies.
#pragma once

#include <string>
#include <vector>

#include "prep/dataset.h"
#include "prep/ld_prune.h"
#include "prep/pedigree.h"
#include "prep/run_report.h"

namespace pedtally::prep {

struct MarkerOptions {
  std::string freqFrom = "founders";  // founders, all or file
  bool freqFromChosen = false;        // given by the user, so never changed here
  std::string freqFile;
  double freqFloor = 0.001;
  double cmPerMb = 1.0;
  bool keepNonautosomal = false;
  std::string chr;        // empty: every chromosome
  double maf = 0;         // 0: no filter
  double maxMissing = 1;  // 1: no filter
  double thinCm = -1;     // below 0: not given; 0: no thinning
  std::vector<std::string> geneticMaps;  // FILE or CHR=FILE (GeneticMap)
  LdPruning ldPrune;
  // --markers auto: on dense two-allele markers, LD pruning and thinning
  // by default (selection_defaults.h) for the steps not given; --markers
  // all: only what is given.
  bool selectByDefault = true;
  int threads = 0;  // for LD pruning, a chromosome each; 0: one a CPU
};

struct OutputChromosome {
  std::string name;                  // as the report names it
  std::vector<std::size_t> markers;  // indices into Dataset::markers, in map order
  std::vector<double> distances;     // cM between neighbours
};

struct MarkerSelection {
  std::vector<OutputChromosome> chromosomes;
  std::vector<std::vector<double>> frequencies;  // per dataset marker (empty when dropped)
  // What the default selection did and why, one line for the top of the
  // report and standard error; empty when it did nothing.
  std::string notice;
  std::vector<std::size_t> kept() const;         // every written marker, in map order
};

// Numbers the alleles of every marker and chooses the markers, saying in
// the report what was dropped and why.
MarkerSelection selectMarkers(Dataset& data, const Pedigree& pedigree, const MarkerOptions& opt,
                              Report& report);

}  // namespace pedtally::prep
