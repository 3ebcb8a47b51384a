/*
 * Reads CSV records one character at a time, writes them back, and builds from a key file the map
 * from family and individual numbers to source names. IdKey::read takes its records from
 * CsvReader::next, checks the header and the field counts, and stores rows through add; find and
 * familyName then look them up. Malformed input ends in a CsvError, so no half-read key is
 * returned.
 */
#include "files/csv.h"

#include <charconv>

#include "files/console.h"

namespace pedtally {

std::optional<std::vector<std::string>> CsvReader::next() {
  int c = in_.get();
  // Only an end before the first character means there are no more records; an empty line is a
  // record of one empty field.
  if (c == EOF) return std::nullopt;
  recordLine_ = line_;
  std::vector<std::string> fields(1);
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the current field was quoted and its quotes closed
  std::size_t bytes = 0;
  for (;; c = in_.get()) {
    if (++bytes > kMaxRecordBytes) {
      throw CsvError("line " + std::to_string(recordLine_) + ": a record longer than " +
                     std::to_string(kMaxRecordBytes) + " bytes, the most one may hold (no line ends?)");
    }
    if (c == EOF) {
      if (quoted) {
        throw CsvError("line " + std::to_string(recordLine_) +
                       ": a quoted field is not closed before the end of the file");
      }
      return fields;
    }
    if (quoted) {
      if (c == '"') {
        // A second quote right behind makes a literal one, so "a""b" in the file reads as a"b;
        // otherwise the quoted part ends here.
        if (in_.peek() == '"') {
          in_.get();
          fields.back() += '"';
        } else {
          quoted = false;
          wasQuoted = true;
        }
      } else {
        if (c == '\n') ++line_;
        fields.back() += static_cast<char>(c);
      }
      continue;
    }
    // The carriage return is dropped and the line feed ends the record on the next turn; one
    // without a line feed stays in the field.
    if (c == '\r' && in_.peek() == '\n') continue;
    if (c == '\n') {
      ++line_;
      return fields;
    }
    if (c == ',') {
      fields.emplace_back();
      // While wasQuoted is set, only a comma, a line end or the end of the file may follow.
      wasQuoted = false;
    } else if (c == '"' && fields.back().empty() && !wasQuoted) {
      quoted = true;
    } else if (wasQuoted || c == '"') {
      throw CsvError("line " + std::to_string(line_) +
                     ": a quote inside an unquoted field, or text after a closing quote");
    } else {
      fields.back() += static_cast<char>(c);
    }
  }
}

std::string csvField(const std::string& s) {
  bool quote = s.find_first_of(",\"\r\n") != std::string::npos ||
               (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.front() == '\t' ||
                               s.back() == '\t'));
  if (!quote) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out << ',';
    out << csvField(fields[i]);
  }
  out << "\r\n";
}

namespace {

int keyInt(const std::string& s, const char* what, std::int64_t line) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars skips no blanks and stops at the first non-digit, so "12x" leaves end short of the
  // string's end; a value outside int sets ec.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    throw CsvError("line " + std::to_string(line) + ": " + what + " is not an integer: " + quotedInput(s));
  }
  return v;
}

}  // namespace

IdKey IdKey::read(std::istream& in) {
  static const std::vector<std::string> kHeader = {"family", "individual", "source_family",
                                                   "source_individual"};
  CsvReader csv(in);
  auto header = csv.next();
  // Spreadsheet programs may start a UTF-8 file with a byte order mark.
  if (header && header->front().starts_with("\xEF\xBB\xBF")) header->front().erase(0, 3);
  if (!header || *header != kHeader) {
    throw CsvError("line 1: expected the header family,individual,source_family,source_individual");
  }
  IdKey key;
  while (auto rec = csv.next()) {
    std::int64_t line = csv.recordLine();
    if (rec->size() == 1 && rec->front().empty()) continue;  // a blank line
    if (rec->size() != kHeader.size()) {
      throw CsvError("line " + std::to_string(line) + ": expected 4 fields, found " +
                     std::to_string(rec->size()));
    }
    int fam = keyInt((*rec)[0], "family", line);
    int ind = keyInt((*rec)[1], "individual", line);
    if (!key.add(fam, ind, SourceId{(*rec)[2], (*rec)[3]})) {
      throw CsvError("line " + std::to_string(line) + ": family " + std::to_string(fam) +
                     " individual " + std::to_string(ind) + " is listed twice");
    }
  }
  return key;
}

// The first entry of a family names it, and later ones leave the name alone. A new entry has taken
// over id's strings, so the name is read from the map.
bool IdKey::add(int family, int individual, SourceId id) {
  auto [it, fresh] = ids_.try_emplace({family, individual}, std::move(id));
  if (fresh) families_.try_emplace(family, it->second.family);
  return fresh;
}

// The pointer stays valid while the key lives, since std::map does not move its nodes when entries
// are added.
const SourceId* IdKey::find(int family, int individual) const {
  auto it = ids_.find({family, individual});
  return it == ids_.end() ? nullptr : &it->second;
}

const std::string* IdKey::familyName(int family) const {
  auto it = families_.find(family);
  return it == families_.end() ? nullptr : &it->second;
}

}  // namespace pedtally
