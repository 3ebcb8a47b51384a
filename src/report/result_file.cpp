/*
 * Turns the text of a pair result into checked PairRow values, one line at a time. The constructor
 * reads the header, which settles the layout and where the fields are; next() then pulls a line
 * through readLine, splits it, puts the fields into the classic order and hands them to fillRow,
 * so both layouts share one set of value checks. The split fields are views into the line buffer
 * or the unquoted text, which the next line overwrites, so a row must be converted to numbers
 * before another line is read. A departure from the layout throws with its line number.
 */
#include "report/result_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <limits>
#include <tuple>

#include "files/console.h"

namespace pedtally::report {

namespace {

constexpr std::string_view kFlag = "<<<<";
// Ten fixed fields come before the LODs, so the LOD at position k is field 10 + k throughout this
// code.
constexpr int kFields = 10 + kLodColumns;       // a classic row's
constexpr int kMaxFields = 10 + kMaxLodColumns;  // the most a row gives

// Field names for the messages, in file order.
std::string fieldName(int field) {
  static constexpr const char* kFixed[] = {"fam1", "ind1", "fam2", "ind2",
                                           "putative relationship", "inferred relationship",
                                           "IBS 0", "IBS 1", "IBS 2", "n_typed"};
  if (field < 10) return kFixed[field];
  return std::string("LOD ") + relationshipName(scoredCode(field - 10));
}

int parseInt(std::string_view s, int field, std::int64_t line) {
  int v = 0;
  // from_chars takes a leading minus but no plus sign or spaces, and stops at the first character
  // it cannot use. "12a" therefore leaves end short of the text and is refused, and a number too
  // large for int is refused through ec.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    throw ResultFileError(line, fieldName(field) + " is not an integer: " + quotedInput(s));
  }
  return v;
}

double parseLod(std::string_view s, int field, std::int64_t line) {
  if (s == "inf") return std::numeric_limits<double>::infinity();
  if (s == "-inf") return -std::numeric_limits<double>::infinity();
  if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
  double v = 0;
  // from_chars would also take "infinity" or "nan(...)": only plain decimals here.
  bool plain = !s.empty() && (s[0] == '-' || (s[0] >= '0' && s[0] <= '9'));
  // The fixed format leaves exponents unread: "1e5" stops at the e and fails the end check below.
  // "-infinity" passes the test for a plain start but parses to an infinite value, which isfinite
  // refuses.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (!plain || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
    throw ResultFileError(line, fieldName(field) + " is not a number: " + quotedInput(s));
  }
  return v;
}

// A relationship of a file with `lods` LOD columns: the extended ones only
// where they are scored.
int parseRelationship(std::string_view s, int field, bool otherAllowed, int lods, std::int64_t line) {
  auto r = relationshipIndex(s);
  // An extended relationship in a file without its LOD column would leave shortfall() reading the
  // 0 that lod is initialised with, as if that relationship were the best one.
  if (!r || (*r == kOther && !otherAllowed) || (isExtended(*r) && lods < kMaxLodColumns)) {
    throw ResultFileError(line, "unknown " + fieldName(field) + " " + quotedInput(s));
  }
  return *r;
}

}  // namespace

// A linear search over the codes, matching names exactly and with regard to case; the position
// found is the code itself.
std::optional<int> relationshipIndex(std::string_view name) {
  for (int i = 0; i < kAllRelationships; ++i) {
    if (name == relationshipName(i)) return i;
  }
  return std::nullopt;
}

// The stored LODs are already relative to the best, so the sign is all that changes: -3.25 gives
// 3.25, and -inf gives +inf. "other" has no LOD to look up and must be answered before
// scoredPosition is asked.
double PairRow::shortfall() const {
  if (putative == kOther) return std::numeric_limits<double>::quiet_NaN();
  return -lod[scoredPosition(putative)];
}

std::string formatLod(double v) {
  // The special values are spelled out here so that the text is exactly what parseLod accepts,
  // whatever printf would write for them.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

ResultFileError::ResultFileError(std::int64_t line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

namespace {

// Splits `text` at `sep`. With `quoting` (the comma-separated forms), a
// field that opens with a quote runs to its closing quote, "" standing for
// a quote inside it, as csvField writes it; its text without the quotes is
// kept in `unquoted`, reserved so that the views stay valid.
void splitFields(std::string_view text, char sep, bool quoting, std::vector<std::string_view>& out,
                 std::string& unquoted, std::int64_t line) {
  out.clear();
  std::size_t pos = 0;
  // Most lines hold no quote at all: fields end at each separator.
  if (!quoting || text.find('"') == std::string_view::npos) {
    // Every separator closes a field and the rest of the line is one more, so n separators give n
    // + 1 fields and there is always at least one. "1,2," gives "1", "2" and an empty field, which
    // is how a classic row without the flag ends.
    for (std::size_t end; (end = text.find(sep, pos)) != std::string_view::npos; pos = end + 1) {
      out.push_back(text.substr(pos, end - pos));
    }
    out.push_back(text.substr(pos));
    return;
  }
  unquoted.clear();
  // Dropping quotes can only shorten the text, so this capacity is enough for the whole line.
  // Growing past it would move the characters and leave the views already in `out` dangling.
  unquoted.reserve(text.size());
  for (;;) {
    if (quoting && pos < text.size() && text[pos] == '"') {
      const std::size_t begin = unquoted.size();
      std::size_t k = pos + 1;
      for (;; ++k) {
        if (k >= text.size()) throw ResultFileError(line, "a quoted field is not closed on its line");
        if (text[k] != '"') {
          unquoted += text[k];
        } else if (k + 1 < text.size() && text[k + 1] == '"') {
          unquoted += '"';
          ++k;
        } else {
          break;
        }
      }
      // The view is taken once the field is complete, from where its text began. For "a""b",c with
      // its quotes, `unquoted` holds a"b, the first field views that, and c stays a view of the
      // line itself.
      out.push_back(std::string_view(unquoted).substr(begin));
      pos = k + 1;
      // A closing quote at the end of the line ends the last field. After a separator the loop
      // goes round again instead, so a separator at the very end still yields an empty field.
      if (pos == text.size()) return;
      if (text[pos] != sep) throw ResultFileError(line, "text after the closing quote of a field");
      ++pos;
      continue;
    }
    const std::size_t end = text.find(sep, pos);
    const std::string_view field = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (field.find('"') != std::string_view::npos) {
      throw ResultFileError(line, "a quote inside a field that does not open with one");
    }
    out.push_back(field);
    if (end == std::string_view::npos) return;
    pos = end + 1;
  }
}

// Uses the same test as parseInt, range included: 3000000000 does not fit an int, so it counts as
// a name and not as an integer.
bool isInteger(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// The fields in the classic order to a row, with `lods` LOD fields; the
// people by their numbers, or numbered by `names` where it is given.
PairRow fillRow(const std::string_view* f, int lods, bool flagged, std::int64_t line, ResultNames* names) {
  PairRow r;
  r.line = line;
  // The four identifying fields are either all numbered through `names` or all parsed as integers;
  // one row never mixes the two.
  if (names) {
    std::tie(r.fam1, r.ind1) = names->number(f[0], f[1]);
    std::tie(r.fam2, r.ind2) = names->number(f[2], f[3]);
  } else {
    r.fam1 = parseInt(f[0], 0, line);
    r.ind1 = parseInt(f[1], 1, line);
    r.fam2 = parseInt(f[2], 2, line);
    r.ind2 = parseInt(f[3], 3, line);
  }
  // The putative relationship may be "other", but the inferred one may not, as it has to be one
  // that is scored.
  r.putative = parseRelationship(f[4], 4, true, lods, line);
  r.inferred = parseRelationship(f[5], 5, false, lods, line);
  for (int k = 0; k < 3; ++k) {
    r.ibs[k] = parseInt(f[6 + k], 6 + k, line);
    if (r.ibs[k] < 0) throw ResultFileError(line, fieldName(6 + k) + " is negative");
  }
  r.nTyped = parseInt(f[9], 9, line);
  // Each count fits an int but their sum may not, hence the wider type. Counts of 3, 400 and 597
  // must come with n_typed 1000; anything else means the fields are inconsistent and the row is
  // refused.
  if (static_cast<long long>(r.ibs[0]) + r.ibs[1] + r.ibs[2] != r.nTyped) {
    throw ResultFileError(line, "n_typed " + std::to_string(r.nTyped) +
                                    " is not IBS 0 + IBS 1 + IBS 2 = " +
                                    std::to_string(static_cast<long long>(r.ibs[0]) + r.ibs[1] +
                                                   r.ibs[2]));
  }
  for (int k = 0; k < lods; ++k) r.lod[k] = parseLod(f[10 + k], 10 + k, line);
  r.flagged = flagged;
  return r;
}

// A classic row's fields: kFields, each followed by a comma, then the flag
// or nothing.
void checkClassicFields(const std::vector<std::string_view>& f, std::int64_t line) {
  const auto n = static_cast<int>(f.size());
  // The comma after the last LOD opens one more field, which holds the flag or nothing, so a
  // well-formed row splits into kFields + 1. A row one value short, with its final comma, splits
  // into kFields, and the message then counts kFields - 1.
  if (n == kFields + 1 && (f.back().empty() || f.back() == kFlag)) return;
  // The flag after the last comma is not a field of its own.
  const int found = f.back().empty() || f.back() == kFlag ? n - 1 : n;
  throw ResultFileError(line, "expected " + std::to_string(kFields) +
                                  " fields each followed by a comma and at most the flag " +
                                  std::string(kFlag) + ", found " + std::to_string(found) + " fields");
}

}  // namespace

// Passing no names makes the people integers here. The local `unquoted` may go out of scope on
// return because a PairRow holds only values, no views.
PairRow parseRow(std::string_view text, std::int64_t line) {
  std::vector<std::string_view> f;
  std::string unquoted;
  splitFields(text, ',', true, f, unquoted, line);
  checkClassicFields(f, line);
  return fillRow(f.data(), kLodColumns, f.back() == kFlag, line, nullptr);
}

// A table's columns: where each field of the classic order is, and the flag.
struct ResultReader::Columns {
  // at[k] is the position in the table's line of the classic order's field k. Entries for the
  // extended LODs are filled in only when the header has those columns.
  std::array<std::size_t, kMaxFields> at{};
  std::size_t flagged = 0;
  std::size_t count = 0;  // fields in a row
};

ResultReader::ResultReader(std::istream& in, std::optional<bool> sourceIds) : in_(in) {
  // A caller's answer closes the question before any row is read, so fill() will not look at the
  // first row's identifiers to decide.
  if (sourceIds) {
    decided_ = true;
    if (*sourceIds) names_ = std::make_unique<ResultNames>();
  }
  if (!readLine()) throw ResultFileError(1, "file ends before the header is complete");
  // An exact match of the first line selects the classic layout; anything else is tried as a line
  // of column names, and the error for a missing column mentions both possibilities.
  if (text_ == resultHeaderLine(1)) {
    readClassicHeader();
  } else {
    readTableHeader(text_);
  }
}

// Defined here, where Columns is a complete type, as the unique_ptr that owns it needs that to
// delete it.
ResultReader::~ResultReader() = default;

void ResultReader::readClassicHeader() {
  const std::string header2 = resultHeaderLine(2);
  const std::string_view expected[] = {header2, ""};
  // The views in `expected` point into header2, which must therefore outlive this loop. The empty
  // second entry stands for the blank line that separates header and rows.
  for (std::string_view want : expected) {
    if (!readLine()) {
      throw ResultFileError(line_ + 1, "file ends before the header is complete");
    }
    if (text_ != want) {
      throw ResultFileError(line_, want.empty() ? "expected an empty line after the header"
                                                : "wrong header: expected " + quotedInput(want));
    }
  }
}

void ResultReader::readTableHeader(std::string_view header) {
  // Spreadsheet programs may start a UTF-8 file with a byte order mark.
  if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);
  // A single tab anywhere in the header makes the file tab-separated, and quotes then have no
  // special meaning in its header or rows.
  form_ = header.find('\t') != std::string_view::npos ? ResultForm::kTsv : ResultForm::kCsv;
  const char sep = form_ == ResultForm::kTsv ? '\t' : ',';
  splitFields(header, sep, form_ == ResultForm::kCsv, fields_, unquoted_, 1);
  // The row's fields as the table names them: its lead columns but the
  // flag, which is found on its own below.
  static_assert(std::string_view(kTableLeadColumns[6]) == "flagged");
  // Steps over the flag at index 6: fields 0 to 5 keep their index and 6 to 9 become 7 to 10, so
  // IBS 0, field 6, is lead column 7.
  const auto leadName = [](int k) { return std::string(kTableLeadColumns[k < 6 ? k : k + 1]); };
  columns_ = std::make_unique<Columns>();
  columns_->count = fields_.size();
  // Gives a column's position and insists on exactly one match, since with two there would be no
  // telling which holds the value. Columns that are never asked for are not checked, so unknown
  // ones do no harm.
  const auto find = [&](const std::string& name) {
    const auto it = std::find(fields_.begin(), fields_.end(), name);
    if (it == fields_.end()) {
      throw ResultFileError(1, "wrong header: expected " + quotedInput(resultHeaderLine(1)) +
                                   " or a header line of named columns, which has no column " + name);
    }
    if (std::find(it + 1, fields_.end(), name) != fields_.end()) {
      throw ResultFileError(1, "the header names the column " + name + " twice");
    }
    return static_cast<std::size_t>(it - fields_.begin());
  };
  for (int k = 0; k < kFields; ++k) columns_->at[k] = find(k < 10 ? leadName(k) : lodColumnName(k - 10));
  columns_->flagged = find("flagged");
  // The extended relationships' columns: all of them or none.
  int extended = 0;
  // Counted first without an error, because having none of them is a valid table; once one is
  // present, the loop below requires the rest.
  for (int k = kLodColumns; k < kMaxLodColumns; ++k) {
    extended += std::find(fields_.begin(), fields_.end(), lodColumnName(k)) != fields_.end();
  }
  if (extended == 0) return;
  for (int k = kLodColumns; k < kMaxLodColumns; ++k) {
    if (std::find(fields_.begin(), fields_.end(), lodColumnName(k)) == fields_.end()) {
      throw ResultFileError(1, "the header has " + std::to_string(extended) + " of the " +
                                   std::to_string(kMaxLodColumns - kLodColumns) +
                                   " extended relationships' LOD columns, but no column " + lodColumnName(k));
    }
    columns_->at[10 + k] = find(lodColumnName(k));
  }
  // Set only after every extended column has been found, since tableRow() and fillRow() go by this
  // number when they read `at` and the LOD fields.
  lodColumns_ = kMaxLodColumns;
}

bool ResultReader::readLine() {
  // Set before the read so that line() names the right line even if the read throws, while line_
  // counts only lines that were actually met.
  reading_ = line_ + 1;
  if (buf_.empty()) buf_.resize(kMaxLineBytes + 1);
  in_.getline(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  const auto got = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) throw ResultFileError(line_ + 1, "read error");
  // The order of these tests matters. Nothing read at the end of input is the normal end;
  // characters followed by the end mean an unfinished line; failure without the end means the
  // buffer filled before a line end came.
  if (got == 0 && in_.eof()) return false;
  ++line_;
  if (in_.eof()) throw ResultFileError(line_, "last line has no line end (file cut short?)");
  if (in_.fail()) {
    throw ResultFileError(line_, "longer than " + std::to_string(kMaxLineBytes) +
                                     " bytes, the most a line may hold (no line ends?)");
  }
  // gcount includes the line end that getline took out of the stream but did not store, hence one
  // less. A carriage return before it is dropped too, so a blank line with CRLF ends still counts
  // as empty.
  text_ = std::string_view(buf_.data(), got - 1);
  if (!text_.empty() && text_.back() == '\r') text_.remove_suffix(1);
  return true;
}

std::optional<PairRow> ResultReader::next() {
  if (form_ != ResultForm::kClassic) {
    if (!readLine()) return std::nullopt;
    return tableRow();
  }
  // Empty lines are consumed here until a row or the end turns up, each closing one family. Two in
  // a row close a block and then a family without pairs, so families() rises by 2.
  while (readLine()) {
    if (!text_.empty()) {
      inBlock_ = true;
      splitFields(text_, ',', true, fields_, unquoted_, line_);
      checkClassicFields(fields_, line_);
      return fill(fields_.data(), fields_.back());
    }
    ++families_;
    inBlock_ = false;
  }
  // Input that stops right after a row has lost at least the closing empty line, so it is reported
  // as incomplete and not taken as the end.
  if (inBlock_) {
    throw ResultFileError(line_, "file ends inside a family block: no empty line after the last row");
  }
  return std::nullopt;
}

PairRow ResultReader::tableRow() {
  if (text_.empty()) throw ResultFileError(line_, "an empty line in a table of named columns");
  splitFields(text_, form_ == ResultForm::kTsv ? '\t' : ',', form_ == ResultForm::kCsv, fields_, unquoted_,
              line_);
  if (fields_.size() != columns_->count) {
    throw ResultFileError(line_, "expected " + std::to_string(columns_->count) + " fields as the header has, found " +
                                     std::to_string(fields_.size()));
  }
  std::array<std::string_view, kMaxFields> f;
  // Rearranges the row into the classic order. Entries past 10 + lodColumns_ stay empty, and
  // fillRow does not read them as it gets the same number of LODs.
  for (int k = 0; k < 10 + lodColumns_; ++k) f[k] = fields_[columns_->at[k]];
  const std::string_view flagged = fields_[columns_->flagged];
  if (flagged != "0" && flagged != "1") {
    throw ResultFileError(line_, "flagged is neither 1 nor 0: " + quotedInput(flagged));
  }
  // Translated to the classic flag text so that fill() can make one comparison for both layouts.
  return fill(f.data(), flagged == "1" ? kFlag : "");
}

PairRow ResultReader::fill(const std::string_view* fields, std::string_view flag) {
  if (!decided_) {
    decided_ = true;
    // Only the first row decides. If its four identifiers are integers, a later "A7" is an error
    // from parseInt; if one of them is not, integers in later rows are taken as names as well.
    if (!std::all_of(fields, fields + 4, isInteger)) names_ = std::make_unique<ResultNames>();
  }
  // names_ is also null once takeNames() has moved it out, and identifiers would then be parsed as
  // integers, so take the names only after the last row.
  return fillRow(fields, lodColumns_, flag == kFlag, line_, names_.get());
}

}  // namespace pedtally::report
