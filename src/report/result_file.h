// Streaming reader of a result file of pedtally, in each form it writes:
//
// - classic: two header lines, an empty line, then one block per family of
//   the genotype file: zero or more pair rows and an empty line;
// - a table (--format tsv or csv): one header line of named columns, then
//   one row per pair; the reader finds the columns it needs by name, so
//   columns it does not know are passed over.
//
// The rows name people by pedtally's integers or, written with a key, by
// the study's identifiers (result_names.h); the first row says which.
// ResultReader hands out the rows one at a time so that a file of millions
// of rows is read in bounded memory; every departure from the layout is a
// ResultFileError naming the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/result_table.h"
#include "model/scored_relationships.h"
#include "report/result_names.h"

namespace pedtally::report {

// The longest line the reader takes, its line end not counted. A row is a few
// hundred bytes at most; anything longer is not a result file (a file
// without line ends, /dev/zero), and is refused before it fills memory.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The relationships (codes, names, labels, expected sharing) are those of
// scored_relationships.h: a file has the five LOD columns of relationships.h
// (the classic layout, and a table by default) or, a table written with
// --relationships extended, those and the six extended ones after them. A
// row's relationships are codes; its LODs are by position (scoredPosition).
constexpr int kLodColumns = kScoredRelationships;
constexpr int kMaxLodColumns = kMaxScored;

// Code of a relationship name, or nullopt.
std::optional<int> relationshipIndex(std::string_view name);


enum class ResultForm { kClassic, kTsv, kCsv };

struct PairRow {
  int fam1 = 0, ind1 = 0, fam2 = 0, ind2 = 0;
  int putative = kOther;
  int inferred = kUnrelated;
  std::array<int, 3> ibs{};  // markers sharing 0, 1 and 2 alleles identical by state
  int nTyped = 0;
  // Each scored relationship's LOD minus the best, by position; only the
  // first ResultReader::lodColumns() are the file's.
  std::array<double, kMaxLodColumns> lod{};
  bool flagged = false;
  std::int64_t line = 0;  // line number in the file, from 1

  // How far the putative relationship's LOD falls short of the best: 0 when
  // it is the best, +inf when its LOD is -inf, nan for "other" or a nan LOD.
  double shortfall() const;
};

// A LOD as the result file writes it: "%.2f", or "inf", "-inf", "nan".
std::string formatLod(double v);

class ResultFileError : public std::runtime_error {
 public:
  ResultFileError(std::int64_t line, const std::string& what);
  std::int64_t line() const { return line_; }

 private:
  std::int64_t line_;
};

// Parses one data row of a classic result with pedtally's integers (line
// end already removed). Throws ResultFileError.
PairRow parseRow(std::string_view text, std::int64_t line);

class ResultReader {
 public:
  // Reads and checks the header at once: the classic one's three lines, or
  // a table's header line. `sourceIds`: whether the rows name people by the
  // study's identifiers, where the caller knows; else the first row says
  // (by names that are not all integers), which cannot tell a study's
  // numbers from pedtally's.
  explicit ResultReader(std::istream& in, std::optional<bool> sourceIds = std::nullopt);
  ~ResultReader();

  // The next pair row, or nullopt after the last.
  std::optional<PairRow> next();

  ResultForm form() const { return form_; }
  // The file's LOD columns: kLodColumns, or kMaxLodColumns for a table with
  // the extended relationships' columns.
  int lodColumns() const { return lodColumns_; }
  // The people the rows name by the study's identifiers, numbered; null
  // while no row has been read and when the rows hold pedtally's integers.
  const ResultNames* names() const { return names_.get(); }
  std::unique_ptr<ResultNames> takeNames() { return std::move(names_); }

  // Family blocks closed so far (all of them once next() returned nullopt);
  // a table has none.
  std::int64_t families() const { return families_; }
  // The line being read or last read, from 1, for messages about a failure
  // that is not the file's (such as running out of memory).
  std::int64_t line() const { return reading_; }

 private:
  struct Columns;

  // False at the end of the input.
  bool readLine();
  void readClassicHeader();
  void readTableHeader(std::string_view header);
  PairRow tableRow();
  // Fields to values; `flag` the classic flag field or the table's flagged.
  PairRow fill(const std::string_view* fields, std::string_view flag);

  std::istream& in_;
  ResultForm form_ = ResultForm::kClassic;
  int lodColumns_ = kLodColumns;
  std::unique_ptr<Columns> columns_;  // a table's columns by name
  std::string buf_;        // kMaxLineBytes and one more, for the line read
  std::string_view text_;  // the line, its end removed
  std::vector<std::string_view> fields_;
  std::string unquoted_;   // quoted fields without their quotes, which fields_ may view
  bool decided_ = false;   // whether the first row has said how people are named
  std::unique_ptr<ResultNames> names_;
  std::int64_t line_ = 0;
  std::int64_t reading_ = 0;
  std::int64_t families_ = 0;
  bool inBlock_ = false;  // a family block has rows not yet closed by an empty line
};

}  // namespace pedtally::report
