/*
 * Turns a dataset already read into the contents of the run directory's files, held in memory.
 * convertDataset does the work in a fixed order: sex check, placeholders, identifiers, parent
 * links, marker selection, then clusters or the structure warning, and Mendelian errors. Each step
 * uses what the earlier ones left in the dataset, the pedigree or the selection, and adds its
 * lines to one shared Report, so the order of the calls is also the order of the report. runFiles
 * then renders the resulting Conversion as a map from file name to contents. Input the user has to
 * fix ends in an InputError before any contents are made.
 */
#include "prep/prep.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "prep/line_reader.h"
#include "prep/marker_information.h"
#include "prep/placeholders.h"
#include "prep/readers.h"
#include "prep/run_directory_writer.h"
#include "prep/run_files.h"
#include "prep/structure_check.h"

namespace pedtally::prep {

namespace {

// PLINK reads a sex code other than 1 or 2 as unknown; so does this, but
// not without a word, as a 7 may stand for a column put in the wrong place.
void reportUnreadSex(const std::vector<Individual>& people, Report& report) {
  std::vector<std::string> who;
  for (const Individual& p : people) {
    // unreadSex holds the code as the file had it and is empty when the code was understood, so an
    // ordinary 0 is not listed.
    if (!p.unreadSex.empty()) who.push_back(sourceName(p) + " (" + shown(p.unreadSex) + ")");
  }
  if (who.empty()) return;
  report.item(std::to_string(who.size()) + " individuals with a sex code other than 0, 1 or 2, read as"
              " unknown: " + Report::names(who));
}

// The two kinds of identifier are kept or renumbered independently of each other, and the note
// from assignIdentifiers gives the reason when one is renumbered.
void reportIdentifiers(const Pedigree& ped, Report& report) {
  report.line(ped.familyIdsKept ? "Family identifiers: kept"
                                : "Family identifiers: numbered 1.." +
                                      std::to_string(ped.families.size()) +
                                      " in order of first appearance (" + ped.familyIdNote + ")");
  report.line(ped.individualIdsKept
                  ? "Individual identifiers: kept"
                  : "Individual identifiers: numbered 1..n within each family in input order (" +
                        ped.individualIdNote + ")");
  if (ped.sharedIdentifiers) {
    report.item(std::to_string(ped.sharedIdentifiers) +
                " individual identifiers are used in more than one family; they are taken as"
                " different people");
  }
  report.item("pedtally_ids.csv gives the source identifiers of every individual written");
}

// Mendelian errors are counted over the kept markers only, so the figures describe what is written
// and not the whole input.
void reportPedigree(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel,
                    Report& report) {
  report.line("Pedigree problems: " + (ped.problems.empty() ? std::string("none")
                                                            : std::to_string(ped.problems.size())));
  for (const std::string& p : ped.problems) report.item(p);
  const std::vector<int> errors = mendelianErrors(ped, data.markers, sel.kept());
  std::vector<std::string> who;
  long total = 0;
  // ped.order holds indexes into data.people, and errors, famId and indId are read by the same
  // index. Individuals with 2 and 1 errors give "3 in 2 individuals", followed by a line for each
  // with its source name and written identifiers.
  for (int i : ped.order) {
    const int e = errors[static_cast<std::size_t>(i)];
    if (e == 0) continue;
    total += e;
    who.push_back(sourceName(data.people[static_cast<std::size_t>(i)]) + " (" +
                  std::to_string(ped.famId[static_cast<std::size_t>(i)]) + "," +
                  std::to_string(ped.indId[static_cast<std::size_t>(i)]) + "): " +
                  std::to_string(e));
  }
  report.line("Mendelian errors (markers where a genotype cannot come from the typed parents): " +
              (total ? std::to_string(total) + " in " + std::to_string(who.size()) + " individuals"
                     : std::string("none")));
  for (const std::string& w : who) report.item(w);
}

// The clusters of --within with their frequencies; without it, a warning
// where the pooled frequencies look like several populations'.
Clusters populations(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel,
                     const Options& opt, Report& report) {
  Clusters clusters;
  // Without --within the clusters go back with no names, which is how runFiles and the output line
  // know that there is no clusters file. The warning goes to standard error as well, for a user
  // who does not open the report.
  if (opt.within.empty()) {
    if (const std::optional<std::string> warning = structureWarning(founderHomozygosity(data, ped, sel))) {
      report.line("Warning: " + *warning);
      std::fprintf(stderr, "%s: warning: %s\n", opt.program.c_str(), warning->c_str());
    }
    return clusters;
  }
  // The selection must be complete by now, as both calls work from it; the second fills in the
  // frequencies of the clusters the first has read.
  clusters = readClusters(opt.within, data, sel);
  countClusterFrequencies(clusters, data, ped, sel, opt.markers, report);
  return clusters;
}

}  // namespace

// Takes the dataset by value because it changes it: notes and placeholders are added before it is
// moved into the result. Callers that still need their copy must not move it in.
Conversion convertDataset(Dataset data, const Options& opt) {
  if (!opt.within.empty() && opt.markers.freqFrom == "file") {
    throw InputError("--within counts each cluster's frequencies from its genotypes, so it cannot be"
                     " given with --freq-from file");
  }
  if (data.people.empty()) {
    throw InputError(data.peopleFrom + ": no individuals (the file has no pedigree line)");
  }
  Report report;
  report.line("pedtally-prep");
  report.line("Input: " + data.source);
  if (data.halfMissing) {
    data.notes.push_back(std::to_string(data.halfMissing) +
                         " genotype calls with one allele missing (as 0/. or \"A 0\") written as missing");
  }
  for (const std::string& note : data.notes) report.item(note);
  const std::size_t top = report.size();  // after the input and its notes

  const std::size_t read = data.people.size();
  // Runs before the placeholders are added, so that it covers just the individuals read from the
  // input. `read` is taken above for the same reason: 10 read and 2 placeholders are reported as
  // 12 written.
  SexCheck sexCheck = checkSex(data, opt.sexCheck);
  const std::vector<std::string> placeholders =
      opt.placeholders ? addPlaceholders(data) : std::vector<std::string>{};
  // Identifiers come after the placeholders, which need numbers too, and before linkParents, which
  // can then find a record for each parent that was given one.
  Pedigree ped = assignIdentifiers(data.people);
  linkParents(data.people, ped);
  std::size_t founders = 0;
  // founder(i) adds 1 for a founder and 0 otherwise. Placeholders have no parents, so they are
  // counted as well.
  for (std::size_t i = 0; i < data.people.size(); ++i) founders += ped.founder(i);
  const std::string counts =
      placeholders.empty()
          ? std::to_string(read) + " read and written"
          : std::to_string(read) + " read, " + std::to_string(placeholders.size()) +
                " untyped placeholders added for parents with no record of their own, " +
                std::to_string(data.people.size()) + " written";
  report.line("Individuals: " + counts + ", in " + std::to_string(ped.families.size()) +
              " families; " + std::to_string(founders) + " founders");
  for (const std::string& p : placeholders) report.item(p);
  reportUnreadSex(data.people, report);
  reportIdentifiers(ped, report);

  const MarkerSelection sel = selectMarkers(data, ped, opt.markers, report);
  // No report file is written when this throws, so the message carries the report's text with the
  // counts that explain what removed the markers.
  if (sel.chromosomes.empty()) {
    throw InputError("no marker is left to write (see the counts below):\n" +
                     terminalView(report.text(), "not shown"));
  }
  // Right under the input, where no one reading the report misses it.
  if (!sel.notice.empty()) report.lineAt(top, sel.notice);
  reportInformation(sel, report);
  Clusters clusters = populations(data, ped, sel, opt, report);
  reportPedigree(data, ped, sel, report);
  bool xWritten = false;
  // The sex findings depend on whether X is among the chromosomes written, not on whether the
  // input had it.
  for (const OutputChromosome& c : sel.chromosomes) xWritten = xWritten || c.name == "X";
  SexFindings sexFound = sexFindings(data, ped, sexCheck, xWritten);
  reportSexCheck(data, sexCheck, sexFound, report);
  const std::string sexFile = sexCheck.checked ? std::string(", ") + kSexCheckFileName : "";
  std::error_code ec;
  if (opt.runFilesInMemory) {
    report.line("Output: " + opt.out + "/pedtally_ids.csv, prep_report.txt" + sexFile +
                " (pedtally.map and pedtally.gen are not written: the run reads them from memory)");
  } else {
    report.line("Output: " + opt.out + "/pedtally.map, pedtally.gen, pedtally_ids.csv, prep_report.txt" +
                (clusters.names.empty() ? "" : std::string(", ") + kClustersFileName) + sexFile);
  }
  // Passing ec keeps a failed lookup from throwing; the remark is then left out. With the run
  // files in memory the remark is not made at all.
  if (!opt.runFilesInMemory &&
      std::filesystem::exists(std::filesystem::path(opt.out) / "pedtally_out.csv", ec)) {
    report.item("the pedtally_out.csv already there comes from an earlier run, not from these files");
  }

  // The values follow the order of Conversion's fields. sel is const and is copied; the large
  // parts are moved and must not be used after this.
  return {std::move(data), std::move(ped), sel, report.text(), std::move(clusters), std::move(sexCheck),
          std::move(sexFound)};
}

// The two optional files appear only when their step ran: clusters with --within, the sex check
// when it was made. convertDataset names them in the report's output line by the same tests, so a
// change here needs one there.
RunFiles runFiles(const Conversion& c) {
  RunFiles files;
  files["pedtally.map"] = mapFile(c.sel);
  files["pedtally.gen"] = genotypeFile(c.data, c.ped, c.sel);
  files["pedtally_ids.csv"] = identifierFile(c.data, c.ped);
  files["prep_report.txt"] = c.report;
  if (!c.clusters.names.empty()) files[kClustersFileName] = clustersFile(c.clusters, c.ped, c.sel);
  if (c.sexCheck.checked) files[kSexCheckFileName] = sexCheckFile(c.data, c.sexCheck);
  return files;
}

// Options that were not given leave empty strings in the list. The prefixes of --file and --bfile
// are expanded to the names that the readers open.
std::vector<std::string> inputFiles(const Options& opt) {
  std::vector<std::string> in{opt.ped, opt.map, opt.vcf, opt.fam, opt.linkagePed, opt.dat, opt.linkageMap,
                              opt.markers.freqFile, opt.within};
  if (!opt.file.empty()) in.insert(in.end(), {opt.file + ".ped", opt.file + ".map"});
  if (!opt.bfile.empty()) in.insert(in.end(), {opt.bfile + ".bed", opt.bfile + ".bim", opt.bfile + ".fam"});
  for (const std::string& map : opt.markers.geneticMaps) {
    in.push_back(map);  // FILE, or CHR=FILE
    // Both readings go in, since a plain path may contain "=" itself: "X=maps/x.txt" adds that
    // whole text and "maps/x.txt". The split is at the first "=".
    if (map.find('=') != std::string::npos) in.push_back(map.substr(map.find('=') + 1));
  }
  return in;
}

RunFiles prepareRun(Dataset data, const Options& opt) {
  return runFiles(convertDataset(std::move(data), opt));
}

}  // namespace pedtally::prep
