// One run of pedtally-prep: read the input, check the pedigree, choose the
// markers, write the run directory.
#pragma once

#include <string>
#include <vector>

#include "prep/clusters.h"
#include "prep/dataset.h"
#include "prep/marker_selection.h"
#include "prep/readers.h"
#include "prep/pedigree.h"
#include "prep/run_directory_writer.h"
#include "prep/sex_check.h"

namespace pedtally::prep {

struct Options {
  // Exactly one input form.
  std::string ped, map, file;        // PLINK text (--file PREFIX for PREFIX.ped/.map)
  std::string bfile;                 // PLINK binary prefix
  std::string vcf, fam;              // VCF/BCF and its pedigree (none: a family per sample)
  VcfSites vcfSites;
  std::string linkagePed, dat, linkageMap;
  std::string out;
  bool force = false;
  bool placeholders = true;  // untyped records for parents without one
  // pedtally --bfile: pedtally.map and pedtally.gen go straight to the run,
  // and only the key and the report are written (to `out`).
  bool runFilesInMemory = false;
  MarkerOptions markers;
  SexCheckOptions sexCheck;
  // --within FILE: frequencies per cluster (clusters.h); and the name the
  // structure warning goes out under on standard error.
  std::string within;
  std::string program = "pedtally-prep";
};

// Reads the input and makes the run directory's files without writing
// them; throws InputError for anything the user has to fix.
RunFiles prepareRun(const Options& opt);

// The same from a dataset already read. This half needs only the standard
// library; the one above also reads VCF (htslib).
RunFiles prepareRun(Dataset data, const Options& opt);

// What the run files are made of: the dataset, the pedigree and the
// markers as written, and the report.
struct Conversion {
  Dataset data;
  Pedigree ped;
  MarkerSelection sel;
  std::string report;
  Clusters clusters;  // none named without --within
  SexCheck sexCheck;  // on the individuals as read
  SexFindings sexFindings;
};
Conversion convertDataset(Dataset data, const Options& opt);
RunFiles runFiles(const Conversion& conversion);

// prepareRun, then the files written to opt.out; returns the report as
// printed, and sets `notice` to what the default marker selection did
// (empty when nothing), for standard error.
std::string runPrep(const Options& opt, std::string& notice);

// Every file the conversion may read, as none of its outputs may replace one.
std::vector<std::string> inputFiles(const Options& opt);

}  // namespace pedtally::prep
