/*
 * Parses a table of samples into a vector and an index from names to places in that vector. The
 * header decides how lines are split and where each column stands, and the lines after it are read
 * by those places. A malformed line throws through fail(), which puts the line number in front, so
 * the caller gets a whole table or none. The remaining functions find the sample that belongs to a
 * member of a pair and put into words why its sex is in doubt.
 */
#include "report/sex_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "files/console.h"

namespace pedtally::report {

namespace {

// A line longer than this is not of a sex check (a file without line ends,
// /dev/zero), and is refused before it fills memory.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;

constexpr std::array<std::string_view, 6> kRequired = {"FID", "IID", "PEDSEX", "SNPSEX", "STATUS", "F"};

std::string requiredList() {
  std::string s;
  for (std::string_view n : kRequired) (s += s.empty() ? "" : " ") += n;
  return s;
}

[[noreturn]] void fail(std::int64_t line, const std::string& what) {
  throw SexCheckError("line " + std::to_string(line) + ": " + what);
}

// The next line without its line end; false at the end of the input.
bool readLine(std::istream& in, std::string& line, std::int64_t number) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    if (c == '\n') return true;
    // Tested before the character is added, so a line of exactly 65536 bytes still passes and the
    // next byte is refused.
    if (line.size() == kMaxLineBytes) {
      fail(number, "longer than " + std::to_string(kMaxLineBytes) + " bytes (no line ends?)");
    }
    line.push_back(static_cast<char>(c));
  }
  // A last line without a line end still counts, while a line end at the very end of the file does
  // not start another line.
  return !line.empty();
}

void split(std::string_view text, bool tabs, std::vector<std::string_view>& out) {
  out.clear();
  if (tabs) {
    for (std::size_t at = 0;;) {
      const std::size_t tab = text.find('\t', at);
      // Without a further tab, `tab - at` is larger than the rest of the text, and substr cuts it
      // to what is there. Empty fields are kept: "a", tab, tab, "b" gives three fields.
      out.push_back(text.substr(at, tab - at));
      if (tab == std::string_view::npos) return;
      at = tab + 1;
    }
  }
  for (std::size_t at = 0; at < text.size();) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return;
    // The last field has no blank after it, so npos is brought down to the end of the text.
    const std::size_t end = std::min(text.find_first_of(" \t", at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end;
  }
}

int parseSex(std::string_view s, std::string_view column, std::int64_t line) {
  if (s == "0" || s == "1" || s == "2") return s[0] - '0';
  fail(line, std::string(column) + " wants 0, 1 or 2, not " + quotedInput(s));
}

// A number, or nan for "nan" (any case, also -nan) and "NA".
std::optional<double> parseNumber(std::string_view s) {
  if (s == "NA") return std::numeric_limits<double>::quiet_NaN();
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars itself reads "nan" and "inf", so infinity has to be refused separately. A number
  // followed by other characters, such as "0.5x", is refused because the end is not reached.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || std::isinf(v)) return std::nullopt;
  return v;
}

std::int64_t parseCount(std::string_view s, std::string_view column, std::int64_t line) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0) {
    fail(line, std::string(column) + " wants a whole number, not " + quotedInput(s));
  }
  return v;
}

}  // namespace

std::size_t SexCheck::indexOf(std::string_view family, std::string_view individual) const {
  // The probe must be put together just as read() builds its keys. The NUL keeps "a" with "bc"
  // apart from "ab" with "c".
  std::string probe(family);
  probe += '\0';
  probe += individual;
  const auto at = index_.find(probe);
  return at == index_.end() ? npos : at->second;
}

SexCheck SexCheck::read(std::istream& in) {
  SexCheck check;
  std::string text;
  // Views into `text`, good only until the next line is read into it; whatever a sample keeps is
  // copied out.
  std::vector<std::string_view> fields;
  std::int64_t line = 1;
  if (!readLine(in, text, line)) {
    throw SexCheckError("the file is empty: a sex check starts with a header of the columns " + requiredList());
  }
  // Taken off before splitting, or a file with CRLF line ends would have the carriage return in
  // its last column's name.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // Decided once from the header and used for every line, so a tab in a later line does not change
  // how that line is split.
  const bool tabs = text.find('\t') != std::string::npos;
  split(text, tabs, fields);
  const auto find = [&](std::string_view name) {
    const auto at = std::find(fields.begin(), fields.end(), name);
    // The search goes on after the first match, as with a name given twice it would be unclear
    // which column to read.
    if (at != fields.end() && std::find(at + 1, fields.end(), name) != fields.end()) {
      fail(1, "the header names the column " + std::string(name) + " twice");
    }
    return at == fields.end() ? std::size_t(-1) : static_cast<std::size_t>(at - fields.begin());
  };
  std::array<std::size_t, kRequired.size()> at{};
  for (std::size_t k = 0; k < kRequired.size(); ++k) {
    at[k] = find(kRequired[k]);
    if (at[k] == std::size_t(-1)) {
      fail(1, "no column " + std::string(kRequired[k]) + ": a sex check's header names the columns " +
                  requiredList() + " (" + quotedInput(text) + ")");
    }
  }
  const std::size_t xCalls = find("X_CALLS"), xHet = find("X_HET"), yRate = find("Y_CALL_RATE");
  // One X count is of no use without the other, so exactly one of the two columns is an error.
  if ((xCalls == std::size_t(-1)) != (xHet == std::size_t(-1))) {
    fail(1, xCalls == std::size_t(-1) ? "a column X_HET without X_CALLS" : "a column X_CALLS without X_HET");
  }
  check.xCounts_ = xCalls != std::size_t(-1);
  check.y_ = yRate != std::size_t(-1);
  const std::size_t width = fields.size();

  std::int64_t blank = 0;  // an empty line, allowed only at the end
  while (readLine(in, text, ++line)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    split(text, tabs, fields);
    // An empty line splits into no fields by blanks but into one empty field by tabs, so both
    // forms are tested.
    if (fields.empty() || (fields.size() == 1 && fields[0].empty())) {
      if (!blank) blank = line;
      continue;
    }
    // The first empty line is reported only once a line with content follows it, which lets empty
    // lines at the end pass.
    if (blank) fail(blank, "an empty line");
    if (fields.size() != width) {
      fail(line, std::to_string(fields.size()) + " fields where the header has " + std::to_string(width));
    }
    SexCheckSample s;
    if (fields[at[0]].empty() || fields[at[1]].empty()) fail(line, "an empty FID or IID");
    s.id = SourceId{std::string(fields[at[0]]), std::string(fields[at[1]])};
    s.pedSex = parseSex(fields[at[2]], "PEDSEX", line);
    s.snpSex = parseSex(fields[at[3]], "SNPSEX", line);
    const std::string_view status = fields[at[4]];
    if (status != "OK" && status != "PROBLEM") fail(line, "STATUS wants OK or PROBLEM, not " + quotedInput(status));
    s.problem = status == "PROBLEM";
    const std::optional<double> f = parseNumber(fields[at[5]]);
    if (!f) fail(line, "F wants a number or nan, not " + quotedInput(fields[at[5]]));
    s.f = *f;
    if (check.xCounts_) {
      s.xCalls = parseCount(fields[xCalls], "X_CALLS", line);
      s.xHet = parseCount(fields[xHet], "X_HET", line);
      if (s.xHet > s.xCalls) {
        fail(line, "X_HET " + std::to_string(s.xHet) + " is more than X_CALLS " + std::to_string(s.xCalls));
      }
    }
    if (check.y_) {
      const std::optional<double> y = parseNumber(fields[yRate]);
      // Comparisons with nan are false, so a nan rate passes the range test and is stored as such.
      if (!y || *y < 0 || *y > 1) {
        fail(line, "Y_CALL_RATE wants a number from 0 to 1 or nan, not " + quotedInput(fields[yRate]));
      }
      s.yCallRate = *y;
    }
    std::string key = s.id.family;
    key += '\0';
    key += s.id.individual;
    // The sample's index is the size before it is added, so this has to come before push_back. The
    // key is a copy, which leaves the names in `s` whole for the message below.
    const auto [it, fresh] = check.index_.try_emplace(std::move(key), check.samples_.size());
    if (!fresh) {
      fail(line, "FID " + quotedInput(s.id.family) + " IID " + quotedInput(s.id.individual) +
                     " again (the sample of line " + std::to_string(it->second + 2) + ")");
    }
    check.samples_.push_back(std::move(s));
  }
  if (in.bad()) fail(line, "read error");
  return check;
}

// A member with source names is looked up by those alone, whatever `keyed` says. In a keyed pair a
// member without them gets null, since its numbers could meet the wrong sample. The pointer leads
// into the check's own vector and must not outlive it.
const SexCheckSample* sampleOf(const SexCheck& check, const Member& m, bool keyed) {
  std::size_t at = SexCheck::npos;
  if (m.source) {
    at = check.indexOf(m.source->family, m.source->individual);
  } else if (!keyed && check.matchNumbers) {
    at = check.indexOf(std::to_string(m.family), std::to_string(m.individual));
  }
  return at == SexCheck::npos ? nullptr : &check.samples()[at];
}

const char* sexName(int sex) { return sex == 1 ? "male" : sex == 2 ? "female" : "unknown"; }

// The cases run from the least known to the most, so each may rely on the ones before it. A
// recorded sex of 1 with no genotype sex, 120 X calls and an F of 0.5 gives "recorded male, no
// call from the genotypes (F in neither sex's range)".
std::string sexDoubt(const SexCheckSample& s) {
  if (!s.uncertain()) return "";
  if (s.snpSex == 0) {
    // A file without the X columns leaves xCalls at -1, which is not 0, so there only a nan F
    // shows that calls were lacking.
    const bool noCalls = s.xCalls == 0 || std::isnan(s.f);
    return (s.pedSex ? std::string("recorded ") + sexName(s.pedSex) : std::string("no recorded sex")) +
           ", no call from the genotypes" + (noCalls ? " (no X calls)" : " (F in neither sex's range)");
  }
  if (s.pedSex == 0) return std::string("no recorded sex, genotypes ") + sexName(s.snpSex);
  if (s.pedSex != s.snpSex) return std::string("recorded ") + sexName(s.pedSex) + ", genotypes " + sexName(s.snpSex);
  // Both sexes are known and agree here, so the file's own status is the only ground for doubt.
  return "STATUS PROBLEM";
}

}  // namespace pedtally::report
