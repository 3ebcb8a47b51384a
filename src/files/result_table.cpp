#include "files/result_table.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "files/csv.h"
#include "files/result_rows.h"

namespace pedtally {

namespace {

// Digits after the point of the kinship and of the IBS0 rate: six, which
// keep plink2's printed kinship to its precision wherever it is 0.001 or
// more in size (fewer significant digits below, where pairs are unrelated).
constexpr int kKinshipDecimals = 6;

// Longest tail of a row (formatTableTail), as the classic row's with room
// for every LOD of the extended relationships.
constexpr std::size_t kMaxTableTail = kMaxRowLength + 320 * kExtendedCount;

// The columns after the LODs.
constexpr const char* kExtraColumns[] = {"kinship", "degree", "ibs0_rate"};

// A fixed-point number with `decimals` digits at `at` (room for kMaxTableTail
// bytes from the row's start); the length.
int fixedAt(char* at, std::size_t room, double v, int decimals) {
  const int n = formatFixed(v, decimals, at);
  return n > 0 ? n : std::snprintf(at, room, "%.*f", decimals, v);
}

// The row from its putative relationship on, line end included, at `row`
// (kMaxTableTail bytes); its length.
std::size_t formatTableTail(char* row, char separator, const char* putative, const char* inferred,
                            const IbsCounts& ibs, int n_typed,
                            const double* lodDiff, bool flagged,
                            const TableExtras& extras) {
  RowFields f{row, row + kMaxTableTail, separator};
  f.text(putative);
  f.text(inferred);
  f.number(flagged ? 1 : 0);
  f.counts(ibs, n_typed);
  f.lods(lodDiff, extras.lods);
  const int degree = kinshipDegree(extras.kinship);
  if (degree < 0) {
    f.text("NA");
    f.text("NA");
  } else {
    f.at += fixedAt(f.at, static_cast<std::size_t>(f.end - f.at), extras.kinship, kKinshipDecimals);
    *f.at++ = separator;
    f.number(degree);
  }
  const double ibs0Rate = static_cast<double>(ibs[0]) / n_typed;
  f.at += fixedAt(f.at, static_cast<std::size_t>(f.end - f.at), ibs0Rate, kKinshipDecimals);
  *f.at++ = '\n';
  return static_cast<std::size_t>(f.at - row);
}

}  // namespace

const char* formatName(ResultFormat format) {
  switch (format) {
    case ResultFormat::kTsv: return "tsv";
    case ResultFormat::kCsv: return "csv";
    case ResultFormat::kClassic: break;
  }
  return "classic";
}

char separatorOf(ResultFormat format) {
  switch (format) {
    case ResultFormat::kTsv: return '\t';
    case ResultFormat::kCsv: return ',';
    case ResultFormat::kClassic: break;
  }
  return 0;
}

int kinshipDegree(double kinship) {
  if (std::isnan(kinship)) return -1;
  int degree = 0;
  for (double cutoff : kDegreeCutoffs) {
    if (kinship > cutoff) return degree;
    ++degree;
  }
  return degree;
}

std::string tableHeader(char separator, int lods) {
  std::string line;
  for (const char* name : kTableLeadColumns) line.append(name).append(1, separator);
  for (int k = 0; k < lods; ++k) line.append(lodColumnName(k)).append(1, separator);
  for (const char* name : kExtraColumns) line.append(name).append(1, separator);
  line.back() = '\n';
  return line;
}

void appendTableRow(std::string& rows, char separator, std::string_view firstIds,
                    std::string_view secondIds, const char* putative, const char* inferred,
                    const IbsCounts& ibs, int n_typed, const double* lodDiff,
                    bool flagged, const TableExtras& extras) {
  char tail[kMaxTableTail];
  const std::size_t n =
      formatTableTail(tail, separator, putative, inferred, ibs, n_typed, lodDiff, flagged, extras);
  rows.append(firstIds).append(1, separator).append(secondIds).append(1, separator).append(tail, n);
}

void appendTableRow(std::string& rows, char separator, int famId1, int indId1, int famId2,
                    int indId2, const char* putative, const char* inferred, const IbsCounts& ibs,
                    int n_typed, const double* lodDiff, bool flagged,
                    const TableExtras& extras) {
  // The four integers, then a tail of at most kMaxTableTail bytes.
  char row[kMaxTableTail + 64];
  char* at = row;
  for (int id : {famId1, indId1, famId2, indId2}) {
    at = std::to_chars(at, row + sizeof row, id).ptr;
    *at++ = separator;
  }
  at += formatTableTail(at, separator, putative, inferred, ibs, n_typed, lodDiff, flagged, extras);
  rows.append(row, static_cast<std::size_t>(at - row));
}

std::string identifierColumns(ResultFormat format, const std::string& family,
                              const std::string& individual) {
  if (format == ResultFormat::kTsv) return family + "\t" + individual;
  return csvField(family) + "," + csvField(individual);
}

std::string unfitIdentifiers(ResultFormat format, std::string_view family,
                             std::string_view individual) {
  // A row is one line in every format, as its readers take it (a line
  // break inside a quoted csv field would end the row for most of them); a
  // tsv row has no quoting for a tab either.
  const char* unfit = format == ResultFormat::kTsv ? "\t\r\n" : "\r\n";
  for (std::string_view id : {family, individual}) {
    const std::size_t at = id.find_first_of(unfit);
    if (at == std::string_view::npos) continue;
    if (id[at] == '\t') return "holds a tab, which a tsv row cannot hold (--format csv quotes it)";
    const char* what = id[at] == '\r' ? "a carriage return" : "a line feed";
    return std::string("holds ") + what + ", which a result row, one line, cannot hold";
  }
  return {};
}

void writeHeaderOf(std::FILE* out, ResultFormat format, int lods) {
  if (format == ResultFormat::kClassic) {
    writeResultHeader(out);
    return;
  }
  const std::string header = tableHeader(separatorOf(format), lods);
  putResult(out, header.data(), header.size());
}

}  // namespace pedtally
