#include "report/result_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "files/console.h"

namespace pedtally::report {

namespace {

constexpr std::string_view kFlag = "<<<<";
constexpr int kFields = 10 + kLodColumns;

// Field names for the messages, in file order.
std::string fieldName(int field) {
  static constexpr const char* kFixed[] = {"fam1", "ind1", "fam2", "ind2",
                                           "putative relationship", "inferred relationship",
                                           "IBS 0", "IBS 1", "IBS 2", "n_typed"};
  if (field < 10) return kFixed[field];
  return std::string("LOD ") + kRelationships[field - 10].name;
}

int parseInt(std::string_view s, int field, std::int64_t line) {
  int v = 0;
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
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  if (!plain || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
    throw ResultFileError(line, fieldName(field) + " is not a number: " + quotedInput(s));
  }
  return v;
}

int parseRelationship(std::string_view s, int field, bool otherAllowed, std::int64_t line) {
  auto r = relationshipIndex(s);
  if (!r || (*r == kOther && !otherAllowed)) {
    throw ResultFileError(line, "unknown " + fieldName(field) + " " + quotedInput(s));
  }
  return *r;
}

}  // namespace

std::optional<int> relationshipIndex(std::string_view name) {
  for (int i = 0; i < kRelationshipCount; ++i) {
    if (name == kRelationships[i].name) return i;
  }
  return std::nullopt;
}

double PairRow::shortfall() const {
  if (putative == kOther) return std::numeric_limits<double>::quiet_NaN();
  return -lod[putative];
}

std::string formatLod(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

ResultFileError::ResultFileError(std::int64_t line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}

PairRow parseRow(std::string_view text, std::int64_t line) {
  std::array<std::string_view, kFields> f;
  int n = 0;
  std::size_t pos = 0;
  while (n < kFields) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) break;
    f[n++] = text.substr(pos, comma - pos);
    pos = comma + 1;
  }
  std::string_view tail = text.substr(pos);
  if (n < kFields || (!tail.empty() && tail != kFlag)) {
    // The flag after the last comma is not a field of its own.
    std::string_view body = text.ends_with(kFlag) ? text.substr(0, text.size() - kFlag.size()) : text;
    auto found = std::count(body.begin(), body.end(), ',') + (!body.empty() && body.back() != ',');
    throw ResultFileError(line, "expected " + std::to_string(kFields) +
                                    " fields each followed by a comma and at most the flag " +
                                    std::string(kFlag) + ", found " + std::to_string(found) +
                                    " fields");
  }
  PairRow r;
  r.line = line;
  r.fam1 = parseInt(f[0], 0, line);
  r.ind1 = parseInt(f[1], 1, line);
  r.fam2 = parseInt(f[2], 2, line);
  r.ind2 = parseInt(f[3], 3, line);
  r.putative = parseRelationship(f[4], 4, true, line);
  r.inferred = parseRelationship(f[5], 5, false, line);
  for (int k = 0; k < 3; ++k) {
    r.ibs[k] = parseInt(f[6 + k], 6 + k, line);
    if (r.ibs[k] < 0) throw ResultFileError(line, fieldName(6 + k) + " is negative");
  }
  r.nTyped = parseInt(f[9], 9, line);
  if (static_cast<long long>(r.ibs[0]) + r.ibs[1] + r.ibs[2] != r.nTyped) {
    throw ResultFileError(line, "n_typed " + std::to_string(r.nTyped) +
                                    " is not IBS 0 + IBS 1 + IBS 2 = " +
                                    std::to_string(static_cast<long long>(r.ibs[0]) + r.ibs[1] +
                                                   r.ibs[2]));
  }
  for (int k = 0; k < kLodColumns; ++k) r.lod[k] = parseLod(f[10 + k], 10 + k, line);
  r.flagged = tail == kFlag;
  return r;
}

ResultReader::ResultReader(std::istream& in) : in_(in) {
  const std::string header1 = resultHeaderLine(1), header2 = resultHeaderLine(2);
  const std::string_view expected[] = {header1, header2, ""};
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

bool ResultReader::readLine() {
  reading_ = line_ + 1;
  if (buf_.empty()) buf_.resize(kMaxLineBytes + 1);
  in_.getline(buf_.data(), static_cast<std::streamsize>(buf_.size()));
  const auto got = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) throw ResultFileError(line_ + 1, "read error");
  if (got == 0 && in_.eof()) return false;
  ++line_;
  if (in_.eof()) throw ResultFileError(line_, "last line has no line end (file cut short?)");
  if (in_.fail()) {
    throw ResultFileError(line_, "longer than " + std::to_string(kMaxLineBytes) +
                                     " bytes, the most a line may hold (no line ends?)");
  }
  text_ = std::string_view(buf_.data(), got - 1);
  if (!text_.empty() && text_.back() == '\r') text_.remove_suffix(1);
  return true;
}

std::optional<PairRow> ResultReader::next() {
  while (readLine()) {
    if (!text_.empty()) {
      inBlock_ = true;
      return parseRow(text_, line_);
    }
    ++families_;
    inBlock_ = false;
  }
  if (inBlock_) {
    throw ResultFileError(line_, "file ends inside a family block: no empty line after the last row");
  }
  return std::nullopt;
}

}  // namespace pedtally::report
