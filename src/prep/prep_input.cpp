// The input forms of pedtally-prep, VCF among them: the half of a run that
// links htslib.
#include "prep/prep.h"

#include "prep/readers.h"
#include "prep/run_report.h"

namespace pedtally::prep {

namespace {

// The first form that is set wins, and linkage files are the fallback, so the caller has to make
// sure that exactly one form is given.
Dataset readInput(const Options& opt) {
  if (!opt.file.empty()) return readPlinkText(opt.file + ".ped", opt.file + ".map");
  if (!opt.ped.empty()) return readPlinkText(opt.ped, opt.map);
  if (!opt.bfile.empty()) return readPlinkBinary(opt.bfile);
  if (!opt.vcf.empty()) return readVcf(opt.vcf, opt.fam, opt.vcfSites);
  return readLinkage(opt.linkagePed, opt.dat, opt.linkageMap);
}

}  // namespace

RunFiles prepareRun(const Options& opt) { return prepareRun(readInput(opt), opt); }

// Calls convertDataset itself, as prepareRun would drop the selection's notice. All contents are
// complete before writeRunDirectory touches the disk, so a failed conversion leaves no files.
std::string runPrep(const Options& opt, std::string& notice) {
  const Conversion conversion = convertDataset(readInput(opt), opt);
  notice = conversion.sel.notice;
  const RunFiles files = runFiles(conversion);
  writeRunDirectory(opt.out, files, opt.force);
  return terminalView(files.at("prep_report.txt"), "in " + opt.out + "/prep_report.txt");
}

}  // namespace pedtally::prep
