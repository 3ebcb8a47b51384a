/*
 * Turns a pair's identifiers, relationships, counts and LOD differences into one comma-separated
 * line. The data rows share formatRowTail, which fills a buffer through RowFields; formatResultRow
 * puts integer identifiers before it and appendResultRow puts text ones. Decimals go through
 * formatFixed, integer arithmetic that gives printf's digits, and printf takes the finite values
 * it declines. Header and rows reach the stream through putResult, which throws when a write falls
 * short.
 */
#include "files/result_rows.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pedtally {

int formatLodValue(char* at, std::size_t room, double v) {
  if (std::isnan(v)) return std::snprintf(at, room, "nan");
  if (std::isinf(v)) return std::snprintf(at, room, v > 0 ? "inf" : "-inf");
  const int n = formatFixed2(v, at);
  // 0 can only mean that the value was declined, since even "0.00" has four characters. snprintf
  // returns the full length even when it cuts the text, so `room` must hold all of it for the
  // caller to advance correctly.
  return n > 0 ? n : std::snprintf(at, room, "%.2lf", v);
}

int formatFixed2(double v, char* out) { return formatFixed(v, 2, out); }

int formatFixed(double v, int decimals, char* out) {
  std::uint64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  const double a = std::fabs(v);
  // The negated comparisons refuse NaN too, and the second bound keeps q within 64 bits.
  if (!(a < 1e15) || !(a * static_cast<double>(scale) < 1e18)) return 0;
  // a = m · 2^e exactly, with m an integer below 2^53, from the bits (the
  // library's frexp and ldexp took a fifth of the formatting).
  const auto bits = std::bit_cast<std::uint64_t>(a);
  const int field = static_cast<int>(bits >> 52);
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (field != 0 ? std::uint64_t{1} << 52 : 0);
  // 1075 is the exponent bias 1023 plus the 52 fraction bits. Zero and subnormal numbers have no
  // implicit leading bit and share the exponent of field 1.
  const int e = (field != 0 ? field : 1) - 1075;
  // q = a · 10^decimals rounded to the nearest integer, ties to even, as
  // printf rounds in the default rounding mode.
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * scale;
  std::uint64_t q;
  if (e >= 0) {
    q = static_cast<std::uint64_t>(n << e);
  } else if (e < -100) {
    q = 0;  // below 2^-40
  } else {
    const int shift = -e;
    q = static_cast<std::uint64_t>(n >> shift);
    const unsigned __int128 rest = n - (static_cast<unsigned __int128>(q) << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    // 0.125 with two decimals gives 12.5, a tie, and the even 12 stays (0.12); 0.375 gives 37.5,
    // and the odd 37 goes up (0.38).
    if (rest > half || (rest == half && (q & 1))) ++q;
  }
  int len = 0;
  // The sign comes from v rather than q, so -0.001 gives "-0.00".
  if (std::signbit(v)) out[len++] = '-';
  const std::uint64_t whole = q / scale;
  std::uint64_t fraction = q % scale;
  len = static_cast<int>(std::to_chars(out + len, out + len + 20, whole).ptr - out);
  out[len++] = '.';
  // Filling from the right keeps leading zeros: a fraction of 5 with two decimals becomes "05".
  for (int d = decimals; d > 0; --d) {
    out[len + d - 1] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  len += decimals;
  out[len] = '\0';
  return len;
}

void RowFields::text(const char* t) {
  const std::size_t len = std::strlen(t);
  std::memcpy(at, t, len);
  at += len;
  *at++ = separator;
}

void RowFields::number(int v) {
  at = std::to_chars(at, end, v).ptr;
  *at++ = separator;
}

void RowFields::counts(const IbsCounts& ibs, int n_typed) {
  number(ibs[0]);
  number(ibs[1]);
  number(ibs[2]);
  number(n_typed);
}

void RowFields::lods(const double* lodDiff, int count) {
  for (int c = 0; c < count; ++c) {
    at += formatLodValue(at, static_cast<std::size_t>(end - at), lodDiff[c]);
    *at++ = separator;
  }
}

void putResult(std::FILE* out, const char* text, std::size_t length) {
  // The stream may buffer, so success here does not mean that the bytes are on disk; a later write
  // or flush can still fail.
  if (std::fwrite(text, 1, length, out) != length) throw WriteError{errno};
}

namespace {

// Writes the row from its putative relationship on, newline included, at
// `row` (at most kMaxRowLength bytes) and returns its length.
std::size_t formatRowTail(char* row, const char* putative, const char* inferred,
                          const IbsCounts& ibs, int n_typed,
                          const double lodDiff[kScoredRelationships], bool flagged) {
  RowFields f{row, row + kMaxRowLength, ','};
  f.text(putative);
  f.text(inferred);
  f.counts(ibs, n_typed);
  f.lods(lodDiff);
  char* at = f.at;
  // The last LOD has already left its comma, so the mark is a field of its own and an unflagged
  // row ends in a comma.
  if (flagged) {
    std::memcpy(at, "<<<<", 4);
    at += 4;
  }
  *at++ = '\n';
  *at = '\0';
  // The final NUL is not counted, so callers that go by the length leave it out.
  return static_cast<std::size_t>(at - row);
}

}  // namespace

std::size_t formatResultRow(char* row, int famId1, int indId1, int famId2, int indId2,
                            const char* putative, const char* inferred, const IbsCounts& ibs,
                            int n_typed, const double lodDiff[kScoredRelationships], bool flagged) {
  char* at = row;
  char* const end = row + kMaxRowLength;
  for (int id : {famId1, indId1, famId2, indId2}) {
    at = std::to_chars(at, end, id).ptr;
    *at++ = ',';
  }
  return static_cast<std::size_t>(at - row) +
         formatRowTail(at, putative, inferred, ibs, n_typed, lodDiff, flagged);
}

void appendResultRow(std::string& rows, std::string_view firstIds, std::string_view secondIds,
                     const char* putative, const char* inferred, const IbsCounts& ibs,
                     int n_typed, const double lodDiff[kScoredRelationships], bool flagged) {
  char tail[kMaxRowLength];
  // The tail gets a fixed buffer of its own, as the text identifiers can be of any length and go
  // straight into the string.
  const std::size_t n = formatRowTail(tail, putative, inferred, ibs, n_typed, lodDiff, flagged);
  rows.append(firstIds).append(1, ',').append(secondIds).append(1, ',').append(tail, n);
}

void writeResultRow(std::FILE* out, int famId1, int indId1, int famId2, int indId2,
                    const char* putative, const char* inferred, const IbsCounts& ibs,
                    int n_typed, const double lodDiff[kScoredRelationships], bool flagged) {
  char row[kMaxRowLength];
  const std::size_t n = formatResultRow(row, famId1, indId1, famId2, indId2, putative, inferred,
                                        ibs, n_typed, lodDiff, flagged);
  putResult(out, row, n);
}

void writeResultHeader(std::FILE* out) {
  const std::string header = resultHeader();
  putResult(out, header.data(), header.size());
}

}  // namespace pedtally
