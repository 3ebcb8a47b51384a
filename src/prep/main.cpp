// pedtally-prep: makes a pedtally run directory from PLINK, VCF/BCF or
// LINKAGE/MERLIN files.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "prep/line_reader.h"
#include "files/option_suggestion.h"
#include "files/path_identity.h"
#include "files/version.h"
#include "prep/prep.h"
#include "prep/run_report.h"

namespace {

// A finite number from `lo` to `hi` (no upper bound when hi is infinite).
// CLI11's own range checks let NaN through and print the largest double in
// full for an unbounded range.
CLI::Validator finiteNumber(double lo, double hi) {
  // An infinite hi changes only the wording here. The comparison v <= hi then lets an infinite
  // value through, so refusing one rests on parseNumber, while NaN already fails v >= lo.
  const bool bounded = std::isfinite(hi);
  const std::string range = bounded ? "from " + pedtally::prep::formatNumber(lo) + " to " + pedtally::prep::formatNumber(hi)
                                    : "of at least " + pedtally::prep::formatNumber(lo);
  // The option keeps this validator and runs it during app.parse, long after this function has
  // returned, so the lambda must hold copies of lo, hi and range; capturing them by reference
  // would leave it reading dead locals.
  return CLI::Validator(
      [=](const std::string& text) {
        // Left unset on purpose: the && below reads v only after parseNumber has returned true. To
        // CLI11 an empty string from a validator means the value is accepted, and other text is
        // the error message.
        double v;
        if (pedtally::prep::parseNumber(text, v) && v >= lo && v <= hi) return std::string();
        return pedtally::prep::shown(text) + " is not a finite number " + range;
      },
      "NUMBER " + range);
}

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// The paths that main compares with the input files before the run. The cluster and sex check
// files are listed whether or not the options ask for them. A file newly written to the run
// directory has to be added here too, or an input of the same name goes unnoticed.
std::vector<std::string> runFilePaths(const std::string& dir) {
  std::vector<std::string> out;
  for (const char* name : {"pedtally.map", "pedtally.gen", "pedtally_ids.csv", "prep_report.txt",
                           pedtally::prep::kClustersFileName, pedtally::prep::kSexCheckFileName}) {
    out.push_back(dir + "/" + name);
  }
  return out;
}

// "unknown option --X (did you mean --Y?)" for the first argument that
// looked like an option and that no option took, or "".
std::string unknownOption(const CLI::App& app) {
  for (const std::string& arg : app.remaining()) {
    // A lone "-" is a value rather than an option, and an argument without a leading dash may just
    // be a stray word, so neither is named.
    if (arg.size() < 2 || arg[0] != '-') continue;
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
      for (const std::string& name : o->get_lnames()) names.push_back(name);
    }
    // These views point into the strings of names, which must be complete by now: adding to it
    // later could move the strings and leave the views dangling.
    const std::vector<std::string_view> known(names.begin(), names.end());
    return "unknown option " + pedtally::prep::escaped(arg) + pedtally::didYouMean(arg, known);
  }
  return "";
}

}  // namespace

// The options are bound to fields of opt, so app.parse fills it directly. What CLI11 cannot
// express is checked after the parse, then the output paths are compared with the inputs, and only
// then does runPrep start. The exit status is 0 or 1.
int main(int argc, char** argv) {
  pedtally::prep::Options opt;
  // A reference into opt, so the options bound to m below reach runPrep along with the rest of
  // opt.
  pedtally::prep::MarkerOptions& m = opt.markers;
  CLI::App app{
      "pedtally-prep: writes a pedtally run directory (pedtally.map, pedtally.gen,\n"
      "pedtally_ids.csv, prep_report.txt) from PLINK text or binary, VCF/BCF or\n"
      "LINKAGE/MERLIN files. Give exactly one input form.",
      "pedtally-prep"};
  // Every option that shares its line with its text stays at least two
  // spaces from it (at 34, "--dat TEXT Needs: --linkage-ped" touched it), as
  // the manual page, made from this help, needs to tell the two apart.
  app.get_formatter()->column_width(36);
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", pedtally::versionLine("pedtally-prep"),
                       "show the program's name and version and exit");

  // The option pointers are kept for two uses: to declare which options need or exclude one
  // another, and to ask after the parse whether one was given, as *ped is true exactly then.
  auto* ped = app.add_option("--ped", opt.ped, "PLINK .ped file (with --map); with --vcf, the pedigree as for --fam")->group("PLINK text");
  auto* map = app.add_option("--map", opt.map, "PLINK .map file (with --ped)")->group("PLINK text");
  auto* file = app.add_option("--file", opt.file, "PLINK text PREFIX: PREFIX.ped and PREFIX.map")->group("PLINK text");
  auto* bfile = app.add_option("--bfile", opt.bfile, "PLINK binary PREFIX: PREFIX.bed, .bim, .fam")->group("PLINK binary");
  auto* vcf = app.add_option("--vcf", opt.vcf, "VCF or BCF file (plain or bgzipped), read with htslib")->group("VCF/BCF");
  auto* fam = app.add_option("--fam", opt.fam, "the pedigree for --vcf: a .fam or six-column PED file (without one, each sample is a family of its own)")->group("VCF/BCF");
  app.add_flag("--keep-filtered", opt.vcfSites.keepFiltered, "keep the VCF records whose FILTER is neither PASS nor . (left out by default)")->group("VCF/BCF");
  app.add_flag("--allow-truncated", opt.vcfSites.allowTruncated,
               "convert a bgzipped VCF or a BCF that lacks its end-of-file block (a file cut short,"
               " refused by default), with a warning")->group("VCF/BCF");
  app.add_flag("--snps-only", opt.vcfSites.snpsOnly, "keep only the VCF records whose alleles are all single bases (multi-allelic SNPs stay)")->group("VCF/BCF");
  auto* lped = app.add_option("--linkage-ped", opt.linkagePed, "LINKAGE/MERLIN pedigree file")->group("LINKAGE/MERLIN");
  auto* dat = app.add_option("--dat", opt.dat, "MERLIN data file describing the pedigree columns")->group("LINKAGE/MERLIN");
  auto* lmap = app.add_option("--linkage-map", opt.linkageMap, "MERLIN map file (chromosome, marker, cM)")->group("LINKAGE/MERLIN");
  app.add_option("-o,--out", opt.out, "the run directory to write (created when absent)")->required()->group("Output");
  app.add_flag("--force", opt.force, "replace the files of an existing run directory")->group("Output");
  // These two are translated into opt only after a successful parse, because the flag has the
  // opposite sense of opt.placeholders and the word "auto" becomes a bool.
  bool noPlaceholders = false;
  std::string markerChoice = "auto";
  app.add_flag("--no-placeholders", noPlaceholders,
               "write a parent with no record of its own as not recorded, instead of adding an"
               " untyped placeholder for it")->group("Pedigree");

  auto* freqFile = app.add_option("--freq-file,--freq", m.freqFile,
                                  "allele frequencies: PLINK .frq or MERLIN .freq file")->group("Markers");
  auto* freqFrom = app.add_option("--freq-from", m.freqFrom,
                                  "frequencies from founders, all typed individuals, or the --freq-file"
                                  " (default: file when one is given, else founders)")
                       ->check(CLI::IsMember({"founders", "all", "file"}))->group("Markers");
  // The default shown in the help is whatever m.freqFloor holds at this moment, so the value lives
  // in the options struct and must not be changed between its construction and this call.
  app.add_option("--freq-floor", m.freqFloor, "smallest frequency of an allele, then rescaled")
      ->check(finiteNumber(0.0, 0.5))->capture_default_str()->group("Markers");
  app.add_option("--cm-per-mb", m.cmPerMb, "cM per million base pairs where the map has no cM")
      ->check(finiteNumber(0.0, kNoLimit))->capture_default_str()->group("Markers");
  app.add_flag("--keep-nonautosomal", m.keepNonautosomal,
               "keep X, Y, XY and MT markers as chromosomes of their own (unplaced ones, chromosome 0,"
               " are kept by default, each unlinked)")->group("Markers");
  app.add_option("--genetic-map", m.geneticMaps,
                 "cM from a genetic map, interpolated by base pair: a file of chromosome, name, cM,"
                 " base pair (PLINK .map style), or CHR=FILE of base pair, rate, cM; may be repeated")
      ->group("Markers");
  // The lower bound of 0 matters beyond the range of r2: selectMarkers reads a negative value as
  // "not given", and this check keeps a user from entering one. No default is printed for the same
  // reason.
  auto* ldPrune = app.add_option("--ld-prune", m.ldPrune.r2,
                                 "drop markers in linkage disequilibrium: of each pair within the window"
                                 " with r2 above R2, the one with the smaller minor allele frequency"
                                 " (as plink --indep-pairwise)")
                      ->check(finiteNumber(0.0, 1.0))->group("Markers");
  // A window of one marker holds no pair, hence the minimum of 2. The window and the step apply to
  // an explicit --ld-prune; the default selection brings its own values, so giving them alone is
  // refused.
  app.add_option("--ld-window", m.ldPrune.window, "markers in the --ld-prune window")
      ->check(CLI::Range(2, 1000000))->capture_default_str()->needs(ldPrune)->group("Markers");
  app.add_option("--ld-step", m.ldPrune.step, "markers the --ld-prune window moves on by")
      ->check(CLI::Range(1, 1000000))->capture_default_str()->needs(ldPrune)->group("Markers");
  app.add_option("--chr", m.chr, "chromosomes to keep, e.g. 1-22 or 1,3,5-7,X")->group("Markers");
  app.add_option("--maf", m.maf, "drop markers whose minor allele frequency (1 - the largest) is below X")
      ->check(finiteNumber(0.0, 1.0))->group("Markers");
  app.add_option("--max-missing", m.maxMissing, "drop markers missing in more than fraction X of the individuals")
      ->check(finiteNumber(0.0, 1.0))->group("Markers");
  app.add_option("--markers", markerChoice,
                 "auto (the default): on two-allele markers so dense that more than a quarter of"
                 " neighbours are closer than 0.1 cM, --ld-prune 0.1 then --thin-cm 0.1 unless given;"
                 " all: keep every marker but what the options given drop")
      ->check(CLI::IsMember({"auto", "all"}))->group("Markers");
  // An explicit 0 differs from leaving the option out: it counts as given, which turns the default
  // thinning off, and then thins nothing, as selectMarkers thins only above 0.
  app.add_option("--thin-cm", m.thinCm, "keep markers at least X cM apart (greedy along each chromosome)")
      ->check(finiteNumber(0.0, kNoLimit))->group("Markers");

  app.add_option("--within", opt.within,
                 "frequencies per cluster from FILE, a PLINK cluster file (family, individual,"
                 " cluster), written to pedtally_clusters.txt; pedtally.map keeps the pooled ones")
      ->group("Markers");

  // The sex check's values go through the converter's own parsers, which
  // pedtally --bfile uses too.
  pedtally::prep::SexCheckOptions& sex = opt.sexCheck;
  // Makes a validator out of one of the converter's parsers. The parser is handed sex to fill and
  // returns the reason for a refusal, or "" when the text is good. Because sex is captured by
  // reference, it has to outlive the parse.
  const auto sexValue = [&sex](std::string (*parse)(const std::string&, pedtally::prep::SexCheckOptions&)) {
    return CLI::Validator(
        [&sex, parse](const std::string& text) {
          const std::string why = parse(text, sex);
          // The parser's reason does not carry the offending text, so it is put in front; an empty
          // reason has to stay empty, or a good value would be refused.
          return why.empty() ? why : pedtally::prep::shown(text) + ": " + why;
        },
        "");
  };
  // These strings only give the options somewhere to put the raw text. The parsed values arrive in
  // sex through the validators, and the strings are not read again.
  std::string sexF, parBuild, parBounds;
  auto* sexCheckF = app.add_option("--sex-check-f", sexF,
                                   "the F thresholds FEMALE,MALE of the sex check: F below FEMALE is female,"
                                   " above MALE male (default 0.2,0.8, as plink --check-sex)")
                        ->check(sexValue(pedtally::prep::parseSexCheckF))->group("Sex check");
  auto* parBuildOpt = app.add_option("--par-build", parBuild,
                                     "the pseudo-autosomal regions of X left out of the sex check by build:"
                                     " hg18, hg19, hg38 (b36, b37, b38) or none (default: for VCF, the build"
                                     " its header's length of X names; for PLINK, the markers on XY)")
                          ->check(sexValue(pedtally::prep::parseParBuild))->group("Sex check");
  auto* parOpt = app.add_option("--par", parBounds,
                                "the pseudo-autosomal regions as BP1,BP2: X markers at or below BP1 or at"
                                " or above BP2 (as plink --split-x)")
                     ->check(sexValue(pedtally::prep::parseParBounds))->group("Sex check");
  bool noSex = false;
  auto* noSexCheck = app.add_flag("--no-sex-check", noSex, "no sex check, and no sex_check.tsv")->group("Sex check");
  // Both options set the same regions, so one line may not hold the two. An exclusion in CLI11
  // works in both directions, so declaring it once is enough.
  parOpt->excludes(parBuildOpt);
  noSexCheck->excludes(sexCheckF)->excludes(parBuildOpt)->excludes(parOpt);

  // A need works in one direction only. --ped cannot need --map in return, since with --vcf it
  // stands alone as the pedigree; that half is checked after the parse.
  map->needs(ped);
  fam->needs(vcf);
  fam->excludes(ped);
  // Needs are declared from each side, so that any one of the three LINKAGE options given alone is
  // refused instead of being ignored.
  lped->needs(dat)->needs(lmap);
  dat->needs(lped);
  lmap->needs(lped);
  // --ped is the pedigree of a --vcf, else the PLINK text genotypes.
  for (CLI::Option* a : {ped, file, bfile, vcf, lped}) {
    // Rules out two input forms at once. With --bfile and --vcf the parse fails, while --vcf with
    // --ped passes in whichever order they are given, which is why the exception names both
    // directions.
    for (CLI::Option* b : {ped, file, bfile, vcf, lped}) {
      if (a != b && !((a == ped && b == vcf) || (a == vcf && b == ped))) a->excludes(b);
    }
  }

  // The checks inside throw CLI11's own error types, so that a bad combination of options ends in
  // the same handler, with the same form of message and exit status, as an error found by the
  // parser.
  try {
    app.parse(argc, argv);
    opt.placeholders = !noPlaceholders;
    sex.enabled = !noSex;
    m.selectByDefault = markerChoice == "auto";
    // The pedigree path moves to opt.fam and opt.ped is emptied, so that what follows can take a
    // non-empty opt.ped to mean PLINK text genotypes. For "--vcf a.vcf --ped b.ped", opt.fam
    // becomes "b.ped" and opt.ped "".
    if (*vcf && *ped) {
      if (*map) throw CLI::ValidationError("--map", "is not used with --vcf (--ped is its pedigree)");
      opt.fam = opt.ped;
      opt.ped.clear();
    } else if (*ped && !*map) {
      throw CLI::RequiredError("--map (for --ped without --vcf)");
    }
    // The exclusions above stop two input forms from being given together but say nothing when
    // there is none, so this catches an empty choice.
    if (!(*ped || *file || *bfile || *vcf || *lped)) {
      throw CLI::RequiredError("an input: --ped/--map, --file, --bfile, --vcf [--fam] or "
                               "--linkage-ped/--dat/--linkage-map");
    }
    // Recorded before the default is filled in below, as afterwards a chosen "founders" looks the
    // same as a default one. selectMarkers turns to all typed individuals for lack of typed
    // founders only when the user did not choose.
    m.freqFromChosen = static_cast<bool>(*freqFrom);
    // A frequency file given without --freq-from is taken as the wish to use it. A file given
    // together with "founders" or "all" is refused below, so that it is not silently ignored.
    if (!*freqFrom) m.freqFrom = *freqFile ? "file" : "founders";
    if (m.freqFrom == "file" && !*freqFile) throw CLI::RequiredError("--freq-file (for --freq-from file)");
    if (m.freqFrom != "file" && *freqFile) {
      throw CLI::ValidationError("--freq-file", "is used only with --freq-from file");
    }
  } catch (const CLI::ParseError& e) {
    // A mistyped option is the likely cause of whatever else went wrong
    // (a --out misspelt leaves --out missing), so it is the one named.
    // --help and --version answer whatever else is on the line.
    const bool asked = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
    // Help and version requests also arrive here as exceptions, with a success code. For them the
    // search for a mistyped option is skipped, or "--help --foo" would end in an error.
    const std::string unknown = asked ? std::string() : unknownOption(app);
    if (!unknown.empty()) {
      std::fprintf(stderr, "pedtally-prep: %s (see pedtally-prep --help)\n", unknown.c_str());
      return 1;
    }
    // app.exit prints the help, version or error text and returns CLI11's own code, which differs
    // by kind of error and is reduced to 1 here.
    return app.exit(e) == 0 ? 0 : 1;  // --help and --version are 0, every mistake 1
  }

  // Before anything is read.
  const std::string clash = pedtally::outputClash(pedtally::prep::inputFiles(opt), runFilePaths(opt.out));
  // Stopping here means that no input has yet been opened for conversion and no output written, so
  // an input that is also an output path is left as it was.
  if (!clash.empty()) {
    std::fprintf(stderr, "pedtally-prep: %s\n", clash.c_str());
    return 1;
  }
  try {
    std::string notice;
    // The text returned goes to standard output and the notice to standard error, so redirecting
    // the output does not hide the notice. If runPrep throws, neither is printed.
    std::fputs(pedtally::prep::runPrep(opt, notice).c_str(), stdout);
    if (!notice.empty()) std::fprintf(stderr, "pedtally-prep: %s\n", notice.c_str());
  } catch (const pedtally::prep::InputError& e) {
    std::fprintf(stderr, "pedtally-prep: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, which std::bad_alloc derives from
    // and which would otherwise take it. The fixed text needs no further allocation for the
    // message.
    std::fprintf(stderr, "pedtally-prep: cannot allocate memory to convert the input\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pedtally-prep: %s\n", e.what());
    return 1;
  }
  return 0;
}
