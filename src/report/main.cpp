// pedtally-report: the result file of pedtally as one HTML page.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>

#include "files/csv.h"
#include "report/expected_sharing.h"
#include "files/file_set.h"
#include "report/flagged_csv.h"
#include "report/map_frequencies.h"
#include "report/options.h"
#include "report/output_file.h"
#include "files/path_identity.h"
#include "files/version.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report/result_file.h"
#include "report/result_input.h"
#include "report/json_reader.h"
#include "report/run_summary.h"
#include "report/sex_check_panel.h"

namespace fs = std::filesystem;
using namespace pedtally;
using namespace pedtally::report;

namespace {

// Flagged rows embedded in the page; --csv has them all.
constexpr std::size_t kTableRows = 5000;

// An error that ends the run. The message already names the file concerned; main only adds the
// program name and returns 1.
struct Failure {
  std::string message;
};

// errno is cleared first so that an older error is not given as the reason; if the open leaves it
// at 0, the message goes without one.
std::ifstream openInput(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open " + path + (errno ? std::string(": ") + std::strerror(errno) : "")};
  return in;
}

// `name` in the directory of the result file, or "" when there is no such file.
std::string beside(const std::string& input, const char* name) {
  // For "runs/a.csv" this looks in "runs"; a bare file name has an empty parent, so the current
  // directory is searched.
  fs::path p = fs::path(input).parent_path() / name;
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p.string() : "";
}

// The result, key and map against the set record of the result's
// directory, if it has one. A sex check found beside the result (not named
// by --sex-check) that the record leaves out is of an earlier run, one
// whose check was turned off or had no X markers: it is not read.
void checkSet(const std::string& dir, Options& o, bool sexCheckBeside) {
  try {
    if (const std::optional<SetRecord> record = readSetRecord(dir)) {
      if (sexCheckBeside && !record->withRole("sex_check")) o.sexCheck.clear();
      checkMembers(dir, *record, {o.input, o.ids, o.map, o.sexCheck});
    }
  } catch (const SetError& e) {
    throw Failure{e.what()};
  }
}

// How the rows name people, where the summary says and is likely of the
// result (its size, before the digest is known once the file is read).
std::optional<bool> namingOf(const std::optional<RunSummary>& summary, const std::string& input) {
  std::error_code ec;
  const auto size = fs::file_size(input, ec);
  if (!summary || ec || size != summary->result.size) return std::nullopt;
  return summary->sourceIds;
}

int run(Options o) {
  if (o.noIds && !o.ids.empty()) throw UsageError("--ids and --no-ids exclude each other");
  if (o.ids.empty() && !o.noIds) o.ids = beside(o.input, "pedtally_ids.csv");
  if (o.map.empty()) o.map = beside(o.input, "pedtally.map");
  if (o.noSexCheck && !o.sexCheck.empty()) throw UsageError("--sex-check and --no-sex-check exclude each other");
  const bool sexCheckBeside = o.sexCheck.empty() && !o.noSexCheck;
  if (sexCheckBeside) o.sexCheck = beside(o.input, "sex_check.tsv");
  const std::string clash =
      outputClash({o.input, o.ids, o.map, o.input + ".summary.json", o.sexCheck}, {o.output, o.csv});
  if (!clash.empty()) throw Failure{clash};

  // The files read from the result's directory are of one set, or refused
  // (file_set.h); its writers' renames wait until they are read.
  const std::string inputDir = fs::path(o.input).parent_path().string();
  std::optional<DirectoryLock> readLock(std::in_place, inputDir, false);
  checkSet(inputDir, o, sexCheckBeside);

  std::optional<std::array<Sharing, kMaxLodColumns>> expected;
  if (!o.map.empty()) {
    try {
      expected = expectedSharing(readMapFrequencies(o.map));
    } catch (const MapError& e) {
      throw Failure{o.map + ": " + e.what()};
    } catch (const std::bad_alloc&) {
      throw Failure{o.map + ": cannot allocate memory for the marker map"};
    }
  }

  std::optional<IdKey> key;
  if (!o.ids.empty()) {
    std::ifstream in = openInput(o.ids);
    try {
      key = IdKey::read(in);
    } catch (const CsvError& e) {
      throw Failure{o.ids + ": " + e.what()};
    } catch (const std::bad_alloc&) {
      throw Failure{o.ids + ": cannot allocate memory for the key"};
    }
  }

  std::optional<SexCheckPanel> sexCheck;
  if (!o.sexCheck.empty()) {
    std::ifstream in = openInput(o.sexCheck);
    try {
      SexCheck read = SexCheck::read(in);
      read.matchNumbers = !sexCheckBeside;
      sexCheck.emplace(std::move(read), o.sexCheck);
    } catch (const SexCheckError& e) {
      throw Failure{o.sexCheck + ": " + e.what()};
    } catch (const std::bad_alloc&) {
      throw Failure{o.sexCheck + ": cannot allocate memory for the sex check"};
    }
  }

  // The summary beside the result, checked against the result's bytes
  // once they are read.
  std::string summaryPath;
  std::optional<RunSummary> summary;
  try {
    summary = readRunSummary(o.input, summaryPath);
  } catch (const JsonError& e) {
    std::cerr << "pedtally-report: warning: " << summaryPath << " not used: " << e.what()
              << "; the counts are those of the rows\n";
  }

  const IdKey* keyPtr = key ? &*key : nullptr;
  // The CSV is written as the rows are read: it has every flagged row, and
  // those may be more than memory holds. Its header, once the result's
  // header has said which LOD columns there are.
  std::unique_ptr<OutputFile> csv;
  std::optional<FlaggedCsv> csvRows;
  if (!o.csv.empty()) csv = std::make_unique<OutputFile>(o.csv);
  ReportData data;
  // Rows that name people by the study's identifiers bring their own names.
  std::unique_ptr<ResultNames> names;
  {
    std::optional<ResultInput> input;
    std::optional<ResultReader> reader;
    try {
      input.emplace(openInput(o.input), o.input, summary.has_value());
      reader.emplace(input->stream(), namingOf(summary, o.input));
      if (csv) {
        csvRows.emplace(csv->stream(), keyPtr, o.guardFormulas, reader->lodColumns(),
                        sexCheck ? &sexCheck->check() : nullptr);
      }
      data = collect(*reader, {o.maxPoints, o.seed, kTableRows}, [&](const PairRow& r) {
        if (sexCheck) sexCheck->countFlagged(r, reader->names() ? &reader->names()->key() : keyPtr);
        if (!csvRows) return;
        if (reader->names()) csvRows->nameFrom(reader->names()->key());
        csvRows->add(r);
      });
    } catch (const ResultFileError& e) {
      throw Failure{o.input + ": " + e.what()};
    } catch (const GzipError& e) {
      throw Failure{o.input + ": " + e.what()};
    } catch (const std::bad_alloc&) {
      throw Failure{o.input + ": line " + std::to_string(reader ? reader->line() : 1) +
                    ": cannot allocate memory to read the file"};
    }
    names = reader->takeNames();
    if (summary && summary->result != input->digest()) {
      std::cerr << "pedtally-report: warning: " << summaryPath << " is not of " << o.input
                << " as it is now (its size or digest differs): the counts are those of the rows\n";
      summary.reset();
    }
  }
  if (names) keyPtr = &names->key();
  data.summary = summary;

  readLock.reset();

  if (expected) {
    data.guides = *expected;
    data.guideSource = "from the allele frequencies in " + o.map;
  }

  OutputFile page(o.output);
  writeHtmlReport(page.stream(), data, keyPtr,
                  {o.input, names ? std::string() : o.ids, names != nullptr, summary ? summaryPath : std::string(),
                   sexCheck ? &*sexCheck : nullptr});
  // Both in full before either takes its place: a failure leaves both
  // earlier files. The renames then follow each other with the signals
  // held and, where there are two, the CSV's directory locked, so that
  // overlapping runs writing the same two files take turns.
  if (csv) csv->finish();
  page.finish();
  {
    HeldSignals held;
    std::optional<DirectoryLock> lock;
    if (csv) lock.emplace(fs::path(o.csv).parent_path().string(), true);
    if (csv) csv->publish();
    page.publish();
  }
  std::cout << "pedtally-report: ";
  if (summary) {
    std::cout << summary->compared << " pairs compared, " << summary->flagged << " flagged; " << data.pairs
              << " rows, " << data.points.size() << " drawn; wrote " << o.output;
  } else {
    std::cout << data.pairs << " pairs, " << data.flagged << " flagged, " << data.points.size()
              << " drawn; wrote " << o.output;
  }
  if (csv) std::cout << " and " << o.csv;
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parseOptions(argc, argv);
    if (o.help || o.version) {
      std::cout << (o.help ? std::string(kUsage) : versionLine("pedtally-report") + "\n");
      return 0;
    }
    return run(std::move(o));
  } catch (const UsageError& e) {
    std::cerr << "pedtally-report: " << e.what() << "\n(pedtally-report --help lists the options)\n";
  } catch (const Failure& e) {
    std::cerr << "pedtally-report: " << e.message << "\n";
  } catch (const OutputError& e) {
    std::cerr << "pedtally-report: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << "pedtally-report: cannot allocate memory to write the report\n";
  }
  return 1;
}
