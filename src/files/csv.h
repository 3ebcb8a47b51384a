// RFC 4180 CSV: the key file "pedtally_ids.csv" that pedtally-prep writes,
// and the flagged-pairs file that --csv writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pedtally {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest record a CsvReader takes, in bytes as written, line end
// included. A record of a key is a few dozen bytes; anything longer is not
// a key (a file without line ends, /dev/zero, a quote never closed), and is
// refused before it fills memory.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// Reads one record at a time: fields may be quoted, with "" for a quote and
// commas and line breaks inside the quotes; lines end in "\n" or "\r\n".
class CsvReader {
 public:
  explicit CsvReader(std::istream& in) : in_(in) {}
  // The next record, or nullopt at the end. Throws CsvError naming the line.
  std::optional<std::vector<std::string>> next();
  // Line on which the record last returned starts, from 1.
  std::int64_t recordLine() const { return recordLine_; }

 private:
  std::istream& in_;
  std::int64_t line_ = 1;
  std::int64_t recordLine_ = 0;
};

// One field as RFC 4180 wants it: quoted when it holds a comma, a quote, a
// line break or leading or trailing blanks.
std::string csvField(const std::string& s);
// A record of fields, ended by "\r\n".
void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields);

// What the key file says an individual of the genotype file stands for.
struct SourceId {
  std::string family;
  std::string individual;
};

class IdKey {
 public:
  // Reads a whole key file. Throws CsvError naming the line.
  static IdKey read(std::istream& in);

  // Adds an entry; false when the individual has one already.
  bool add(int family, int individual, SourceId id);

  const SourceId* find(int family, int individual) const;
  // The source name of a family: that of its first individual in the key.
  const std::string* familyName(int family) const;
  std::size_t size() const { return ids_.size(); }

 private:
  std::map<std::pair<int, int>, SourceId> ids_;
  std::map<int, std::string> families_;
};

}  // namespace pedtally
