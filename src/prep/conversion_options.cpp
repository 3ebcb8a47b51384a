/*
 * Checks and stores the conversion options, one at a time and then together. A name is looked up
 * in the table, its value goes through takeConversionOption into Options, and
 * finishConversionOptions runs last, once the set of given names is complete. Each step answers
 * with an empty string for success or a message to show, and leaves it to the caller to stop.
 */
#include "prep/conversion_options.h"

#include "prep/line_reader.h"
#include "prep/run_report.h"

namespace pedtally::prep {

namespace {

// The columns are the name, whether a value follows, and whether the option may be repeated. A
// name added here also needs its case in takeConversionOption, which stays silent about names it
// does not know.
constexpr ConversionOption kOptions[] = {
    {"ld-prune", true, false},    {"ld-window", true, false},     {"ld-step", true, false},
    {"thin-cm", true, false},     {"maf", true, false},           {"max-missing", true, false},
    {"chr", true, false},         {"freq-from", true, false},     {"freq-file", true, false},
    {"freq-floor", true, false},  {"genetic-map", true, true},    {"cm-per-mb", true, false},
    {"no-placeholders", false, false}, {"keep-nonautosomal", false, false}, {"markers", true, false},
    {"sex-check-f", true, false}, {"par-build", true, false},   {"par", true, false},
    {"no-sex-check", false, false},
};

// A finite number from lo to hi, as pedtally-prep's command line takes it.
std::string number(const std::string& text, double lo, double hi, double& to) {
  // `to` is written only on success, so a refused value leaves the earlier setting in place. This
  // holds for all three helpers.
  double v;
  if (parseNumber(text, v) && v >= lo && v <= hi) {
    to = v;
    return "";
  }
  return "expected a number from " + formatNumber(lo) + " to " + formatNumber(hi);
}
std::string atLeast(const std::string& text, double lo, double& to) {
  double v;
  if (parseNumber(text, v) && v >= lo) {
    to = v;
    return "";
  }
  return "expected a number of at least " + formatNumber(lo);
}
std::string count(const std::string& text, long long lo, long long hi, std::size_t& to) {
  long long v;
  if (parseInteger(text, v) && v >= lo && v <= hi) {
    // The cast to an unsigned type relies on `lo` not being negative; the callers pass 1 or 2.
    to = static_cast<std::size_t>(v);
    return "";
  }
  return "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

}  // namespace

// The table has static storage, so the span and the pointers returned below stay valid for the
// whole run.
std::span<const ConversionOption> conversionOptions() { return kOptions; }

const ConversionOption* findConversionOption(std::string_view name) {
  // The result carries the table's name. Pass that one on, not "freq": the functions below compare
  // with "freq-file" alone.
  if (name == "freq") name = "freq-file";  // pedtally-prep's other name for it
  for (const ConversionOption& o : kOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

// Ranges and fixed words are checked here; the --chr list and the file names are stored unread. An
// unknown name changes nothing and still returns an empty string, so look the name up first.
std::string takeConversionOption(Options& opt, const std::string& name, const std::string& value) {
  MarkerOptions& m = opt.markers;
  if (name == "ld-prune") return number(value, 0, 1, m.ldPrune.r2);
  if (name == "ld-window") return count(value, 2, 1000000, m.ldPrune.window);
  if (name == "ld-step") return count(value, 1, 1000000, m.ldPrune.step);
  if (name == "thin-cm") return atLeast(value, 0, m.thinCm);
  if (name == "maf") return number(value, 0, 1, m.maf);
  if (name == "max-missing") return number(value, 0, 1, m.maxMissing);
  if (name == "freq-floor") return number(value, 0, 0.5, m.freqFloor);
  if (name == "cm-per-mb") return atLeast(value, 0, m.cmPerMb);
  if (name == "sex-check-f") return parseSexCheckF(value, opt.sexCheck);
  if (name == "par-build") return parseParBuild(value, opt.sexCheck);
  if (name == "par") return parseParBounds(value, opt.sexCheck);
  if (name == "chr") {
    m.chr = value;
  } else if (name == "freq-file") {
    m.freqFile = value;
  } else if (name == "genetic-map") {
    // Each use adds a file, where the other options overwrite their earlier value.
    m.geneticMaps.push_back(value);
  } else if (name == "freq-from") {
    if (value != "founders" && value != "all" && value != "file") return "expected founders, all or file";
    m.freqFrom = value;
  } else if (name == "markers") {
    if (value != "auto" && value != "all") return "expected auto or all";
    m.selectByDefault = value == "auto";
  } else if (name == "no-placeholders") {
    opt.placeholders = false;
  } else if (name == "keep-nonautosomal") {
    m.keepNonautosomal = true;
  } else if (name == "no-sex-check") {
    opt.sexCheck.enabled = false;
  }
  return "";
}

std::string finishConversionOptions(Options& opt, const std::set<std::string>& given) {
  MarkerOptions& m = opt.markers;
  // Without pruning these two would have no effect, so they are refused rather than ignored.
  for (const char* o : {"ld-window", "ld-step"}) {
    if (given.count(o) && !given.count("ld-prune")) return std::string("--") + o + " needs --ld-prune";
  }
  if (given.count("par") && given.count("par-build")) return "--par and --par-build name the same regions: give one";
  if (given.count("no-sex-check")) {
    for (const char* o : {"sex-check-f", "par-build", "par"}) {
      if (given.count(o)) return std::string("--") + o + " is an option of the sex check, which --no-sex-check turns off";
    }
  }
  const bool fromGiven = given.count("freq-from") != 0, fileGiven = given.count("freq-file") != 0;
  // Records whether the user named the source, which can no longer be told from freqFrom once the
  // default is filled in.
  m.freqFromChosen = fromGiven;
  // A frequency file given alone implies "file", and neither option implies "founders". So
  // --freq-file F is enough by itself, while --freq-from all --freq-file F is refused below.
  if (!fromGiven) m.freqFrom = fileGiven ? "file" : "founders";
  if (m.freqFrom == "file" && !fileGiven) return "--freq-from file needs --freq-file";
  if (m.freqFrom != "file" && fileGiven) return "--freq-file is used only with --freq-from file";
  return "";
}

}  // namespace pedtally::prep
