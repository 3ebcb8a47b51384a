/*
 * Turns the program's arguments into a CommandLine: an action, the run's options and, where
 * needed, a message or warning. readCommandLine() first asks isModern() which grammar applies. A
 * classic line goes to readClassicForm(), which reads leniently and refuses only a rate outside 0
 * to 1. A modern line goes to a fresh ModernReader, whose read() splits the arguments, hands each
 * to take(), takeConversion() or takePositional(), and stops at the first refusal. Checks that
 * involve several options wait until the whole line is read, so that the options may come in any
 * order.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>
#include <vector>

#include "app/version.h"
#include "files/option_suggestion.h"
#include "prep/conversion_options.h"

namespace pedtally {

// Lenient on purpose of the classic form: text that is no number becomes 0 without an error, so a
// rate "abc" gives 0 and a mode "yes" means pairs within families. The range check and the warning
// are left to readClassicForm(). An argument that is absent leaves the default of RunOptions in
// place.
RunOptions readClassicCommandLine(int argc, char** argv) {
  RunOptions options;
  if (argc > 1) options.errorRate = std::atof(argv[1]);
  if (argc > 2) options.allPairs = std::strtol(argv[2], nullptr, 10) != 0;
  return options;
}

// Plain text that nothing derives from the option tables: a new option, a changed default or a
// changed range has to be edited here by hand as well. The adjacent literals join into one string,
// so each line carries its own newline.
std::string usage() {
  return "Usage: pedtally [err [allPairs]]\n"
         "  or:  pedtally [OPTIONS] [err [allPairs]]\n"
         "\n"
         "Checks the relationships recorded in a pedigree against marker genotypes: reads\n"
         "pedtally.map and pedtally.gen, scores every pair of typed individuals (within\n"
         "families, or all pairs) for five relationships, and writes pedtally_out.csv.\n"
         "\n"
         "The classic form takes err, the genotyping error rate (default 0.01), and\n"
         "allPairs, non-zero to compare all pairs across families; it reads and writes in\n"
         "the working directory (a rate outside 0 to 1 is refused). Any option makes the command line the modern form, in\n"
         "which every value is checked; err and allPairs may still follow.\n"
         "\n"
         "Options:\n"
         "  -h, --help           show this text and exit\n"
         "      --version        show the program's name and version and exit\n"
         "      --err RATE       the genotyping error rate, a number from 0 to 1 (default 0.01)\n"
         "      --all-pairs      compare all pairs across families (default: pairs within\n"
         "                       families)\n"
         "  -C, --dir DIR        read pedtally.map and pedtally.gen from DIR, and write the\n"
         "                       result there unless --out says otherwise; where DIR has\n"
         "                       pedtally_set.txt, its files must be those it names\n"
         "  -o, --out FILE       write the result to FILE (default: pedtally_out.csv in the\n"
         "                       input directory)\n"
         "                       FILE.gz is written gzip-compressed; - writes the result\n"
         "                       to standard output and the run's lines to standard error\n"
         "      --summary FILE   write the run summary (JSON) to FILE (default: the result's\n"
         "                       path with .summary.json added; none with -o -)\n"
         "      --bfile PREFIX   read PREFIX.bed, .bim and .fam instead, converted in memory\n"
         "                       as pedtally-prep --bfile does; its key (pedtally_ids.csv)\n"
         "                       and report (prep_report.txt) go beside the result, which\n"
         "                       must be a regular file; the three are one set, recorded\n"
         "                       in pedtally_set.txt\n"
         "      --within FILE    with --bfile: allele frequencies per cluster of FILE, a\n"
         "                       PLINK cluster file (family, individual, cluster); a run\n"
         "                       directory's pedtally_clusters.txt is read where it is\n"
         "                       there (pedtally-prep --within)\n"
         "      --keep WHICH     the data rows to write: all (default), flagged, or related\n"
         "                       (the flagged ones and those whose putative or inferred\n"
         "                       relationship is not unrelated)\n"
         "      --format WHICH   the result's layout: classic (default), or tsv or csv, a\n"
         "                       table of one header line and one row per pair, with the\n"
         "                       flag, kinship, degree and IBS0 rate as columns\n"
         "      --relationships WHICH\n"
         "                       the relationships scored: five (default: MZ twins,\n"
         "                       parent/offspring, full and half sibs, unrelated), or\n"
         "                       extended, which adds grandparent, great-grandparent,\n"
         "                       avuncular, half-avuncular, first and half first cousins,\n"
         "                       a LOD column each (with --format tsv or csv only)\n"
         "      --ids FILE       write the source identifiers of FILE, a key as\n"
         "                       pedtally-prep writes it (pedtally_ids.csv), in the four\n"
         "                       identifier columns; with --bfile, the key the run writes\n"
         "                       beside its result names the conversion's own\n"
         "      --screen WHICH   with --all-pairs and --keep flagged or related: on (the\n"
         "                       default) evaluates only the pairs of different families\n"
         "                       whose kinship estimate reaches 1/64, off evaluates every\n"
         "                       pair (the default with --relationships extended), a\n"
         "                       number sets the kinship to reach\n"
         "  -t, --threads N      use N threads (default: every CPU the process may run on)\n"
         "      --part I/N       write only the I-th of N slices of equal work of the\n"
         "                       pairs; the N files, each written by its own run, give the\n"
         "                       whole result by cat in the order 1 to N (the first holds\n"
         "                       the header)\n"
         "      --progress       draw the progress bar on standard error even where it is\n"
         "                       not a terminal (as under mpirun, which passes it through\n"
         "                       a pipe); on a terminal it is drawn anyway\n"
         "\n"
         "With --bfile, the conversion's options, as pedtally-prep takes them:\n"
         "      --markers WHICH  auto (default): two-allele markers so dense that more than\n"
         "                       a quarter of neighbours are closer than 0.1 cM are pruned\n"
         "                       (--ld-prune 0.1) then thinned (--thin-cm 0.1), each step\n"
         "                       unless given; all: only the options given drop markers\n"
         "      --ld-prune R2    drop the rarer marker of each pair in a window with r2\n"
         "                       above R2\n"
         "      --ld-window N    markers in the --ld-prune window (default 50)\n"
         "      --ld-step N      markers the window moves on by (default 5)\n"
         "      --thin-cm X      keep markers at least X cM apart\n"
         "      --maf X          drop markers whose minor allele frequency is below X\n"
         "      --max-missing X  drop markers missing in more than fraction X of individuals\n"
         "      --chr LIST       chromosomes to keep, e.g. 1-22 or 1,3,5-7,X\n"
         "      --freq-from WHICH\n"
         "                       frequencies from founders, all typed individuals or the\n"
         "                       file (default: file with --freq-file, else founders)\n"
         "      --freq-file FILE\n"
         "                       allele frequencies: PLINK .frq or MERLIN .freq file\n"
         "      --freq-floor X   smallest frequency of an allele, then rescaled (default\n"
         "                       0.001)\n"
         "      --genetic-map FILE\n"
         "                       cM from a genetic map, FILE or CHR=FILE; may be repeated\n"
         "      --cm-per-mb X    cM per million base pairs where the map has no cM\n"
         "                       (default 1)\n"
         "      --no-placeholders\n"
         "                       no untyped record for a parent without one\n"
         "      --keep-nonautosomal\n"
         "                       keep X, Y, XY and MT markers\n"
         "      --sex-check-f FEMALE,MALE\n"
         "                       the sex check's F thresholds (default 0.2,0.8); its\n"
         "                       sex_check.tsv goes beside the result\n"
         "      --par-build BUILD\n"
         "                       the X pseudo-autosomal regions the sex check leaves out:\n"
         "                       hg18, hg19, hg38 or none (default: the markers on XY)\n"
         "      --par BP1,BP2    the same as bounds: X at or below BP1, at or above BP2\n"
         "      --no-sex-check   no sex check\n";
}

// The argument selects another overload, so this is no call to itself.
std::string versionLine() { return versionLine("pedtally"); }

namespace {

// Any option makes the line modern: an argument that starts with '-' and is
// not a number (the classic form takes a negative rate as it is), so that
// "-C DIR -t 4" is never read as the classic rate "-C".
bool isModern(int argc, char** argv) {
  // A lone "-" is passed over and so doesn't make the line modern. Of the rest, "-0.5" is read by
  // strtod to its end and stays classic, "-C" is not read at all and "-5x" leaves a tail, so
  // either of these two makes the whole line modern.
  for (int k = 1; k < argc; ++k) {
    const char* a = argv[k];
    if (a[0] != '-' || a[1] == '\0') continue;
    char* end = nullptr;
    std::strtod(a, &end);
    if (end == a || *end != '\0') return true;
  }
  return false;
}

// A whole argument as a finite double.
bool readNumber(const std::string& text, double& value) {
  // strtod would skip leading blanks by itself; refusing them here keeps " 0.01" from passing as a
  // whole argument. The empty string must go too, since its end would look like a complete
  // reading.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // Text without a number leaves end at its first character, which is not the terminator, so it
  // fails here. An overflow such as 1e999 fails by errno, and "nan" and "inf", which strtod
  // accepts, fail by isfinite. Thus callers can compare the value with plain < and >. The value is
  // written even on failure, so use it only after true.
  return *end == '\0' && errno == 0 && std::isfinite(value);
}

// A whole argument as an int.
bool readInt(const std::string& text, int& value) {
  // Same rules as readNumber() for empty text and leading blanks; base 10 only, so "0x10" stops at
  // the x and is refused.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // long may be wider than int, so both ends are tested before the cast; errno catches what
  // doesn't fit even a long. The caller's value is left alone on failure.
  if (*end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// One of pedtally's own options; those of the conversion come from prep::conversionOptions()
// instead.
struct Option {
  const char* longName;
  char shortName;  // 0: none
  bool takesValue;
};
// The grammar only: what an option does is the branch of its longName in ModernReader::take(). An
// entry without a branch there would be accepted and have no effect. Long names must stay
// distinct, also from the conversion's, as this table is searched first and would hide the other.
constexpr Option kOptions[] = {
    {"help", 'h', false},  {"version", 0, false}, {"err", 0, true},  {"all-pairs", 0, false},
    {"dir", 'C', true},    {"out", 'o', true},    {"keep", 0, true}, {"ids", 0, true},
    {"threads", 't', true}, {"screen", 0, true}, {"part", 0, true}, {"bfile", 0, true},
    // Frequencies per cluster.
    {"within", 0, true},
    {"progress", 0, false},
    {"format", 0, true},
    {"relationships", 0, true},
    // What the run did, as JSON.
    {"summary", 0, true},
};

// The long options a mistyped one is held against: pedtally's own and the
// conversion's, which it takes with --bfile.
const std::vector<std::string_view>& longOptionNames() {
  // Built on the first call and kept, since only an unknown option needs it. The elements are
  // views, not copies, so the names they point to have to outlive the list.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const Option& o : kOptions) all.push_back(o.longName);
    for (const prep::ConversionOption& o : prep::conversionOptions()) all.push_back(o.name);
    return all;
  }();
  return names;
}

// Reads one modern line. Its members gather state across the arguments, so each line needs an
// object of its own.
class ModernReader {
 public:
  CommandLine read(int argc, char** argv);

 private:
  // Takes one option with its value; false after refusing it.
  bool take(const Option& o, const std::string& shown, const std::string& value);
  // Takes an argument that is not an option, by its place among such arguments: the rate, then the
  // mode; false after refusing it.
  bool takePositional(const std::string& arg);
  // Returns false so that a caller can refuse and leave in one statement. It overrides an action
  // set earlier: "--help --bogus" is refused, not answered with the help.
  bool refuse(const std::string& what) {
    line_.action = CommandLine::Action::kRefuse;
    line_.message = "pedtally: " + what + " (see pedtally --help)";
    return false;
  }
  // The key is the option's long name, whichever way it was written, so "-t 4 --threads 8" is
  // refused. The positional numbers use the keys "err" and "all-pairs" and so clash with the
  // options of the same meaning.
  bool once(const std::string& name, const std::string& shown) {
    if (seen_.insert(name).second) return true;
    return refuse(shown + " is given more than once");
  }

  // One of the converter's options, checked as pedtally-prep checks it
  // and passed on to the --bfile run.
  bool takeConversion(const prep::ConversionOption& o, const std::string& shown, const std::string& value);

  // The answer under construction; read() returns it both on success and after a refusal.
  CommandLine line_;
  // Long names taken so far, pedtally's and the conversion's together; once() fills it.
  std::set<std::string> seen_;
  prep::Options conversion_;  // the converter's options, for their checks
  // Which conversion options were given, for the final check. A repeatable one is here once, while
  // line_.options.conversionOptions holds every occurrence.
  std::set<std::string> conversionGiven_;
  // Counts only positional arguments, not options: in "--keep all 0.02 1" the 0.02 is the first.
  int positional_ = 0;
  // Kept aside until the line is complete; empty means not given, which is safe to rely on because
  // take() refuses empty values.
  std::string dir_, out_;
  // Tells an explicit --screen from the default, which read() changes for the extended
  // relationships.
  bool screenGiven_ = false;
};

// The caller has already matched the option with its value, so a flag arrives with an empty one.
// Each branch checks before it stores, and a refusal leaves at once.
bool ModernReader::take(const Option& o, const std::string& shown, const std::string& value) {
  const std::string name = o.longName;
  if (!once(name, shown)) return false;
  RunOptions& opt = line_.options;
  const std::string quoted = shown + " \"" + value + "\"";
  if (name == "help") {
    line_.action = CommandLine::Action::kHelp;
  } else if (name == "version") {
    // Help wins over version in either order: --version doesn't replace a help already asked for,
    // and a later --help replaces the version.
    if (line_.action != CommandLine::Action::kHelp) line_.action = CommandLine::Action::kVersion;
  } else if (name == "progress") {
    opt.progress = true;
  } else if (name == "err") {
    double rate;
    if (!readNumber(value, rate) || rate < 0 || rate > 1) {
      return refuse(quoted + ": the error rate must be a number from 0 to 1");
    }
    opt.errorRate = rate;
  } else if (name == "all-pairs") {
    opt.allPairs = true;
  } else if (name == "dir") {
    if (value.empty()) return refuse(shown + ": the directory is empty");
    dir_ = value;
  } else if (name == "out") {
    if (value.empty()) return refuse(shown + ": the file name is empty");
    out_ = value;
  } else if (name == "keep") {
    if (value == "all") {
      opt.keep = RowsKept::kAll;
    } else if (value == "flagged") {
      opt.keep = RowsKept::kFlagged;
    } else if (value == "related") {
      opt.keep = RowsKept::kRelated;
    } else {
      return refuse(quoted + ": expected all, flagged or related");
    }
  } else if (name == "format") {
    // formatName() supplies the spellings, so they are not repeated here; a new format has to be
    // added to this array and to the refusal's wording.
    const ResultFormat formats[] = {ResultFormat::kClassic, ResultFormat::kTsv, ResultFormat::kCsv};
    const auto* f = std::find_if(std::begin(formats), std::end(formats),
                                 [&](ResultFormat c) { return value == formatName(c); });
    if (f == std::end(formats)) return refuse(quoted + ": expected classic, tsv or csv");
    opt.format = *f;
    // The tables name the study's people wherever the run knows a key.
    opt.idsWhenKnown = opt.format != ResultFormat::kClassic;
  } else if (name == "relationships") {
    if (value == "five") {
      opt.relationships = RelationshipSet::kFive;
    } else if (value == "extended") {
      opt.relationships = RelationshipSet::kExtended;
    } else {
      return refuse(quoted + ": expected five or extended");
    }
  } else if (name == "bfile") {
    if (value.empty()) return refuse(shown + ": the prefix is empty");
    opt.bfile = value;
  } else if (name == "within") {
    if (value.empty()) return refuse(shown + ": the file name is empty");
    opt.within = value;
  } else if (name == "ids") {
    if (value.empty()) return refuse(shown + ": the file name is empty");
    opt.idsFile = value;
  } else if (name == "summary") {
    if (value.empty()) return refuse(shown + ": the file name is empty");
    // "-" is refused for the summary although --out takes it, because standard output already
    // carries other text in both cases.
    if (value == "-") return refuse(shown + " needs a file: standard output is the result's or the run's lines");
    opt.summaryPath = value;
  } else if (name == "screen") {
    // Set for every value, a number included, so that read() leaves the screen as it is when the
    // user has spoken about it.
    screenGiven_ = true;
    double kinship;
    if (value == "off") {
      opt.screen = false;
    } else if (value == "on") {
      opt.screen = true;
    } else if (readNumber(value, kinship) && kinship >= -1 && kinship <= 0.5) {
      // Sets only the threshold; whether the screen is on stays as it was.
      opt.screenKinship = kinship;
    } else {
      return refuse(quoted + ": expected on, off or a kinship from -1 to 0.5");
    }
  } else if (name == "threads") {
    int n;
    if (!readInt(value, n) || n < 1) return refuse(quoted + ": expected a number of threads, 1 or more");
    opt.threads = n;
  } else if (name == "part") {
    const std::size_t slash = value.find('/');
    int index = 0, count = 0;
    // The tests run left to right, and the bounds are looked at only once both sides are read.
    // "2/4" gives index 2 of 4; "0/4" and "5/4" fail the bounds; "3/" fails because readInt()
    // refuses the empty text; "1/4/2" fails because the split is at the first slash and "4/2" is
    // no integer.
    if (slash == std::string::npos || !readInt(value.substr(0, slash), index) ||
        !readInt(value.substr(slash + 1), count) || count < 1 || index < 1 || index > count) {
      return refuse(quoted + ": expected I/N, two whole numbers with 1 <= I <= N");
    }
    opt.part = {index, count};
  }
  return true;
}

// Checks the value now by applying it to conversion_, so that a bad one is refused before the run
// starts, with the converter's own reason. What the run receives is the name and the text as
// given, in command-line order.
bool ModernReader::takeConversion(const prep::ConversionOption& o, const std::string& shown,
                                  const std::string& value) {
  const std::string name = o.name;
  // A repeatable option such as --genetic-map must skip once(), or its second file would be
  // refused.
  if (!o.repeatable && !once(name, shown)) return false;
  const std::string why = prep::takeConversionOption(conversion_, name, value);
  if (!why.empty()) return refuse(shown + " \"" + value + "\": " + why);
  conversionGiven_.insert(name);
  line_.options.conversionOptions.emplace_back(name, value);
  return true;
}

bool ModernReader::takePositional(const std::string& arg) {
  ++positional_;
  if (positional_ == 1) {
    // Shares its key with --err. In "--err 0.02 1" the 1 is still the first positional argument,
    // hence a second rate, and is refused rather than read as the mode.
    if (!once("err", "the error rate (--err or the first number)")) return false;
    double rate;
    if (!readNumber(arg, rate) || rate < 0 || rate > 1) {
      return refuse("\"" + arg + "\": the error rate must be a number from 0 to 1");
    }
    line_.options.errorRate = rate;
    return true;
  }
  if (positional_ == 2) {
    if (!once("all-pairs", "the mode (--all-pairs or the second number)")) return false;
    int mode;
    // Stricter than the classic form, where "yes" would quietly become 0.
    if (!readInt(arg, mode)) return refuse("\"" + arg + "\": allPairs must be an integer");
    line_.options.allPairs = mode != 0;
    return true;
  }
  return refuse("\"" + arg + "\": unexpected argument");
}

CommandLine ModernReader::read(int argc, char** argv) {
  bool optionsEnd = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    bool ok = true;
    // After "--" everything is positional, even what starts with '-'. An empty argument and a lone
    // "-" come here as well, and are refused since neither is a number.
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      ok = takePositional(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg[1] == '-') {
      // Split at the first '=', so a value may contain more of them: "--genetic-map=1=chr1.txt"
      // gives the name "genetic-map" and the value "1=chr1.txt". In "--err=0.02" the '=' is at 5,
      // and 5 - 2 = 3 characters from position 2 are "err". Names must match in full; there are no
      // abbreviations.
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Option* o = nullptr;
      for (const Option& c : kOptions) {
        if (name == c.longName) o = &c;
      }
      const std::string shown = "--" + name;
      // Looked up only where pedtally has no option of that name, so at most one of o and c is set
      // in the branches below.
      const prep::ConversionOption* c = o ? nullptr : prep::findConversionOption(name);
      if (c && !c->takesValue) {
        // Asks whether there is an '=', not whether text follows it, so a flag written "--name="
        // is refused too.
        ok = eq == std::string::npos ? takeConversion(*c, shown, "") : refuse(shown + " takes no value");
      } else if (c && eq != std::string::npos) {
        ok = takeConversion(*c, shown, arg.substr(eq + 1));
      } else if (c) {
        ok = k + 1 < argc ? takeConversion(*c, shown, argv[++k]) : refuse(shown + " needs a value");
      } else if (!o) {
        ok = refuse("unknown option " + shown + didYouMean(shown, longOptionNames()));
      } else if (!o->takesValue) {
        ok = eq == std::string::npos ? take(*o, shown, "") : refuse(shown + " takes no value");
      } else if (eq != std::string::npos) {
        ok = take(*o, shown, arg.substr(eq + 1));
      } else if (k + 1 < argc) {
        // The next argument is the value whatever it looks like, which is what lets "--out -" name
        // standard output. It also means that "--out --keep" takes "--keep" as the file name. The
        // ++k keeps the loop from reading the value again.
        ok = take(*o, shown, argv[++k]);
      } else {
        ok = refuse(shown + " needs a value");
      }
    } else {
      const Option* o = nullptr;
      for (const Option& c : kOptions) {
        if (c.shortName != 0 && arg[1] == c.shortName) o = &c;
      }
      double number;
      // Tried only when no short option matches, so a digit added as a short name would take
      // negative numbers away from this branch. As the first number -0.5 is outside 0 to 1 and is
      // refused; as the second, -1 is non-zero and selects all pairs.
      if (!o && readNumber(arg, number)) {
        ok = takePositional(arg);  // a negative number, refused as a value
      } else if (!o) {
        ok = refuse("unknown option " + arg + didYouMean(arg, longOptionNames()));
      } else if (!o->takesValue) {
        // Flags can't be bundled: "-h" is taken, "-hx" is refused as unknown.
        ok = arg.size() == 2 ? take(*o, arg.substr(0, 2), "") : refuse("unknown option " + arg);
      } else if (arg.size() > 2) {
        // The value may be attached: "-t8" gives "8". An '=' is not a separator here, so "-t=8"
        // gives "=8", which is no number and is refused.
        ok = take(*o, arg.substr(0, 2), arg.substr(2));
      } else if (k + 1 < argc) {
        ok = take(*o, arg, argv[++k]);
      } else {
        ok = refuse(arg + " needs a value");
      }
    }
    // The first refusal ends the reading, so the message speaks of the leftmost fault and later
    // arguments are not looked at.
    if (!ok) return line_;
  }
  RunOptions& opt = line_.options;
  // Has to wait for the end of the line, since --bfile may follow the conversion's options.
  // takeConversion() fills the set and the list together, so front() exists here, and it names the
  // first conversion option given.
  if (!conversionGiven_.empty()) {
    const std::string why = opt.bfile.empty()
                                ? "--" + opt.conversionOptions.front().first +
                                      " is an option of the conversion of PLINK files, used only with --bfile"
                                : prep::finishConversionOptions(conversion_, conversionGiven_);
    if (!why.empty()) {
      refuse(why);
      return line_;
    }
  }
  // Drops one trailing slash, so "runs/" becomes "runs", but keeps the root "/" from becoming
  // empty. Without --dir the default stays.
  if (!dir_.empty()) opt.dir = dir_.size() > 1 && dir_.back() == '/' ? dir_.substr(0, dir_.size() - 1) : dir_;
  if (!out_.empty()) opt.outFile = opt.outPath = out_;
  // The classic layout has the five relationships' columns only.
  if (opt.relationships == RelationshipSet::kExtended && opt.format == ResultFormat::kClassic) {
    refuse("--relationships extended needs a table: add --format tsv or --format csv");
    return line_;
  }
  // The screen leaves out pairs that the five relationships would not flag;
  // the extended ones can flag a pair of any kinship estimate (a third-degree
  // relationship by chance), so that their rows are the full walk's only
  // without it, unless it is asked for.
  if (opt.relationships == RelationshipSet::kExtended && !screenGiven_) opt.screen = false;
  // Frequencies per cluster: a run directory's cluster file is read where
  // it is there; --within is the conversion's, and so --bfile's.
  opt.clustersWhenPresent = true;
  if (!opt.within.empty() && opt.bfile.empty()) {
    // Needs no return of its own: refuse() has marked line_, which is returned just below.
    refuse("--within is given to the conversion: with --bfile, or to pedtally-prep for a run directory");
  }
  return line_;
}

}  // namespace

CommandLine readClassicForm(int argc, char** argv) {
  CommandLine line;
  line.options = readClassicCommandLine(argc, argv);
  // No arguments: the defaults stand, and there is no argv[1] for the checks below to read.
  if (argc < 2) return line;
  const double rate = line.options.errorRate;
  // Written as a negation so that nan, for which both comparisons are false, is refused too.
  if (!(rate >= 0 && rate <= 1)) {
    line.action = CommandLine::Action::kRefuse;
    line.message = std::string("pedtally: the error rate \"") + argv[1] + "\" is not a number from 0 to 1";
    return line;
  }
  // atof's reading: no number at the start (after blanks) gives 0.
  char* end = nullptr;
  // A rate of 0 from "abc" passes the range check and looks the same as a real "0"; reading again
  // with an end pointer tells them apart. "0.05x" gives no warning, since a number was found, and
  // runs with 0.05.
  std::strtod(argv[1], &end);
  if (end == argv[1]) {
    line.warning = std::string("pedtally: warning: \"") + argv[1] +
                   "\" is not a number: the error rate is 0 (the first argument is the error rate)";
  }
  return line;
}

// The settings below are made for the modern form only, so a classic line keeps the defaults of
// RunOptions for them. They are also made on a refused line, where modern tells the caller which
// form failed.
CommandLine readCommandLine(int argc, char** argv, bool stderrIsTerminal) {
  if (!isModern(argc, argv)) return readClassicForm(argc, argv);
  CommandLine line = ModernReader().read(argc, argv);
  line.modern = true;
  // Either is enough: --progress forces the bar where standard error is not a terminal, and
  // nothing here turns it off on one.
  line.options.progress = line.options.progress || stderrIsTerminal;
  line.options.calibrationCheck = true;
  line.options.runSummary = true;
  // The arguments as typed, argv[0] included.
  line.options.commandLine.assign(argv, argv + argc);
  return line;
}

}  // namespace pedtally
