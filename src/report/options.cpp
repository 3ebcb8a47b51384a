/*
 * Reads the command line in one pass from left to right and gives back an Options, or throws
 * UsageError at the first argument it can't accept. Each option's branch fetches its own value
 * through two small lambdas, which either use the part after = or step the loop on to the next
 * argument. Rules that involve two options are checked after the loop, so the order of the
 * arguments doesn't matter to them. No file is opened here. The help text is kept beside the
 * parser, and both have to agree with the defaults in Options.
 */
#include "report/options.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "files/option_suggestion.h"

namespace pedtally::report {

// The defaults quoted here (pedtally_out.csv, pedtally_report.html, 20000 and 20000824) are typed
// in by hand. The values that take effect are the initialisers in Options, so change both
// together.
const char kUsage[] =
    "Usage: pedtally-report [options] [pedtally_out.csv]\n"
    "\n"
    "Turns the result file of pedtally into one self-contained HTML page.\n"
    "\n"
    "Options:\n"
    "  --ids FILE          key file written by pedtally-prep: show the source\n"
    "                      identifiers of the individuals (default: pedtally_ids.csv\n"
    "                      beside the result file, when there is one)\n"
    "  --no-ids            show the numbers of the genotype file only\n"
    "  --map FILE          marker map whose allele frequencies give the expected\n"
    "                      position of each relationship in the plot (default:\n"
    "                      pedtally.map beside the result file, when there is one;\n"
    "                      without a map, the mean of the pairs that agree)\n"
    "  --sex-check FILE    the samples' sex check (sex_check.tsv, or plink1.9's\n"
    "                      .sexcheck): a panel of it, and the flagged pairs with a\n"
    "                      sample of uncertain sex marked (default: sex_check.tsv\n"
    "                      beside the result file, when there is one)\n"
    "  --no-sex-check      no sex-check panel, whatever is beside the result\n"
    "  --max-points N      at most N pairs in the scatter plot (default 20000), shared\n"
    "                      out among the classes of putative and inferred relationship\n"
    "  --seed N            seed of the random sample of each class (default 20000824)\n"
    "  --csv FILE          also write every flagged pair to FILE as CSV (the page\n"
    "                      lists the 5000 that fall furthest short)\n"
    "  --guard-formulas    in the CSV, start a source identifier that begins with =,\n"
    "                      +, -, @, a tab or a carriage return with ' so that a\n"
    "                      spreadsheet shows it as text instead of running it as a\n"
    "                      formula (by default identifiers are written as they are)\n"
    "  -o, --out FILE      the page to write (default pedtally_report.html); --output\n"
    "                      is the same\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the program's name and version and exit\n"
    "\n"
    "The result file defaults to pedtally_out.csv. The outputs are written in full\n"
    "or not at all; on an error nothing is written and the exit status is 1. Where\n"
    "the result's directory has pedtally_set.txt, the result, key, map and sex check\n"
    "read from it must be the files it names.\n"
    "\n"
    "The result may be in any form pedtally writes: classic or a table of named\n"
    "columns (--format tsv or csv, also with --relationships extended), with\n"
    "pedtally's numbers or the study's identifiers (--ids, or a table of a --bfile\n"
    "run), and gzip-compressed. Where RESULT.summary.json beside it is of the file\n"
    "read, the pairs compared and flagged are the run's (a result written with\n"
    "--keep holds only some rows).\n";

namespace {

// The long options, which a mistyped one is held against.
constexpr std::string_view kLongOptions[] = {"ids",  "no-ids", "map",    "max-points", "seed",   "csv",
                                             "guard-formulas", "out", "output", "help", "version",
                                             "sex-check", "no-sex-check"};

// T is unsigned in both uses, and from_chars then takes digits only: "-1", "+5" and " 5" are
// errors, and a negative number can't wrap round to a huge one.
template <typename T>
T parseCount(std::string_view name, std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Three ways to fail: no text, no leading digits or a value too large for T (both reported in
  // ec), and digits with something after them. "20k" parses as 20 with end at the k, so only the
  // last test catches it.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    // The upper limit comes from T, so the message stays right for each type the template is used
    // with.
    throw UsageError(std::string(name) + " wants a whole number from 0 to " +
                     std::to_string(std::numeric_limits<T>::max()) + ", not \"" + std::string(s) +
                     "\"");
  }
  return v;
}

}  // namespace

// An option given twice keeps its last value; only the result file may not be repeated. Text
// values are copied into Options, so the result doesn't point into argv.
Options parseOptions(int argc, const char* const* argv) {
  Options o;
  // o.input starts out with a default name and can't tell whether a file was given, hence the
  // separate flag.
  bool haveInput = false;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone "-" is too short to be an option and is taken as the file name. After "--" everything
    // is, so "-- -odd.csv" reads a file whose name starts with a dash.
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      if (haveInput) throw UsageError("more than one result file: \"" + std::string(arg) + "\"");
      o.input = arg;
      haveInput = true;
      continue;
    }
    if (arg == "--") {
      optionsDone = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after --help and --version, so a bad argument later in the line still
      // throws.
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    std::string_view name = arg, value;
    bool inlineValue = false;
    // Only long options are split, at the first =: "--map=a=b.map" gives the name --map and the
    // value a=b.map. "-o=x" stays whole and ends as an unknown option.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    // Moves i past the value it takes, so call it at most once per option. The next argument is
    // taken whatever it looks like: "--csv --seed" writes to a file named --seed.
    auto takeValue = [&]() -> std::string_view {
      if (inlineValue) return value;
      if (i + 1 >= argc) throw UsageError(std::string(name) + " needs a value");
      return argv[++i];
    };
    // An empty path in Options means "use the default" or "none", so "--csv=" has to be refused
    // here or it would pass for no --csv at all.
    auto takePath = [&]() {
      std::string_view v = takeValue();
      if (v.empty()) throw UsageError(std::string(name) + " needs a file name");
      return std::string(v);
    };
    if (name == "--ids") {
      o.ids = takePath();
    } else if (name == "--no-ids" && !inlineValue) {
      // A switch takes no value: "--no-ids=1" fails this branch's test and falls through to the
      // unknown-option error.
      o.noIds = true;
    } else if (name == "--map") {
      o.map = takePath();
    } else if (name == "--sex-check") {
      o.sexCheck = takePath();
    } else if (name == "--no-sex-check" && !inlineValue) {
      o.noSexCheck = true;
    } else if (name == "--csv") {
      o.csv = takePath();
    } else if (name == "--guard-formulas" && !inlineValue) {
      o.guardFormulas = true;
    } else if (name == "-o" || name == "--out" || name == "--output") {
      o.output = takePath();
    } else if (name == "--max-points") {
      o.maxPoints = parseCount<std::size_t>(name, takeValue());
    } else if (name == "--seed") {
      o.seed = parseCount<std::uint64_t>(name, takeValue());
    } else {
      throw UsageError("unknown option \"" + std::string(arg) + "\"" + didYouMean(arg, kLongOptions));
    }
  }
  // Checked after the loop so that --csv may come after --guard-formulas. With --help or --version
  // the rule is waived, and those still work on an incomplete command line.
  if (o.guardFormulas && o.csv.empty() && !o.help && !o.version) throw UsageError("--guard-formulas needs --csv");
  return o;
}

}  // namespace pedtally::report
