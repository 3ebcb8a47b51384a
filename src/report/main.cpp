// pedtally-report: the result file of pedtally as one HTML page.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>

#include "csv.h"
#include "expected_sharing.h"
#include "flagged_csv.h"
#include "map_frequencies.h"
#include "options.h"
#include "output_file.h"
#include "report_data.h"
#include "report_page.h"
#include "result_file.h"

namespace fs = std::filesystem;
using namespace pedtally;
using namespace pedtally::report;

namespace {

// Flagged rows embedded in the page; --csv has them all.
constexpr std::size_t kTableRows = 5000;

struct Failure {
  std::string message;
};

std::ifstream openInput(const std::string& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open " + path + (errno ? std::string(": ") + std::strerror(errno) : "")};
  return in;
}

// An output may not land on one of the inputs, nor on the other output.
void checkDistinct(const std::string& out, const std::vector<std::string>& others) {
  std::error_code ec;
  for (const std::string& other : others) {
    if (other.empty()) continue;
    bool same = fs::exists(out, ec) && fs::exists(other, ec) ? fs::equivalent(out, other, ec)
                                                             : fs::absolute(out, ec).lexically_normal() ==
                                                                   fs::absolute(other, ec).lexically_normal();
    if (same) throw Failure{"will not write " + out + ": it is also " + other};
  }
}

// `name` in the directory of the result file, or "" when there is no such file.
std::string beside(const std::string& input, const char* name) {
  fs::path p = fs::path(input).parent_path() / name;
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? p.string() : "";
}

int run(Options o) {
  if (o.noIds && !o.ids.empty()) throw UsageError("--ids and --no-ids exclude each other");
  if (o.ids.empty() && !o.noIds) o.ids = beside(o.input, "pedtally_ids.csv");
  if (o.map.empty()) o.map = beside(o.input, "pedtally.map");
  checkDistinct(o.output, {o.input, o.ids, o.csv, o.map});
  if (!o.csv.empty()) checkDistinct(o.csv, {o.input, o.ids, o.map});

  std::optional<std::array<Sharing, kLodColumns>> expected;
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

  const IdKey* keyPtr = key ? &*key : nullptr;
  // The CSV is written as the rows are read: it has every flagged row, and
  // those may be more than memory holds.
  std::unique_ptr<OutputFile> csv;
  std::optional<FlaggedCsv> csvRows;
  if (!o.csv.empty()) {
    csv = std::make_unique<OutputFile>(o.csv);
    csvRows.emplace(csv->stream(), keyPtr, o.guardFormulas);
  }
  ReportData data;
  {
    std::ifstream in = openInput(o.input);
    std::optional<ResultReader> reader;
    try {
      reader.emplace(in);
      data = collect(*reader, {o.maxPoints, o.seed, kTableRows},
                     [&](const PairRow& r) { if (csvRows) csvRows->add(r); });
    } catch (const ResultFileError& e) {
      throw Failure{o.input + ": " + e.what()};
    } catch (const std::bad_alloc&) {
      throw Failure{o.input + ": line " + std::to_string(reader ? reader->line() : 1) +
                    ": cannot allocate memory to read the file"};
    }
  }

  if (expected) {
    data.guides = *expected;
    data.guideSource = "from the allele frequencies in " + o.map;
  }

  OutputFile page(o.output);
  writeHtmlReport(page.stream(), data, keyPtr, {o.input, o.ids});
  if (csv) csv->commit();
  page.commit();
  std::cout << "pedtally-report: " << data.pairs << " pairs, " << data.flagged << " flagged, "
            << data.points.size() << " drawn; wrote " << o.output;
  if (csv) std::cout << " and " << o.csv;
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parseOptions(argc, argv);
    if (o.help) {
      std::cout << kUsage;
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
