// The result file's rows: the header, one data row per qualifying pair, and
// the checked writes every part of the file goes through.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/likelihood.h"
#include "model/relationships.h"

namespace pedtally {

// Thrown when the result file cannot be written, with the errno of the
// write that failed (0 when there was none).
struct WriteError {
  int error = 0;
};

// Longest data row formatResultRow can produce, its newline included.
constexpr std::size_t kMaxRowLength = 2048;

// Formats one data row, newline included, into `row` (kMaxRowLength bytes)
// and returns its length. A LOD difference that is not finite is written
// "inf", "-inf" or "nan"; finite ones as "%.2lf".
std::size_t formatResultRow(char* row, int famId1, int indId1, int famId2, int indId2,
                            const char* putative, const char* inferred, const IbsCounts& ibs,
                            int n_typed, const double lodDiff[kScoredRelationships], bool flagged);

// The same row with identifier columns given as text: `firstIds` and
// `secondIds` each "family,individual", quoted as the file needs them;
// appended to `rows`.
void appendResultRow(std::string& rows, std::string_view firstIds, std::string_view secondIds,
                     const char* putative, const char* inferred, const IbsCounts& ibs,
                     int n_typed, const double lodDiff[kScoredRelationships], bool flagged);

// Writes a finite v into `out` exactly as "%.2lf" does (the decimal rounding
// of the binary value, ties to even, "-0.00" for negative values that round
// to zero) and returns the length; returns 0, writing nothing, when |v| is
// 1e15 or more, which is left to printf.
int formatFixed2(double v, char* out);
// The same with `decimals` digits after the point (1 to 9), as "%.<decimals>f"
// writes it; returns 0, writing nothing, where |v| · 10^decimals is 1e18 or
// more, or |v| is 1e15 or more.
int formatFixed(double v, int decimals, char* out);

// One LOD difference as the rows write it ("%.2lf", "inf", "-inf", "nan"),
// at `at` (`room` bytes, at least 8 + the digits of |v|); returns its length.
int formatLodValue(char* at, std::size_t room, double v);

// A row written field by field, each followed by the separator, rather than
// through printf, which took a tenth of a whole run on SNP data (to_chars
// gives the digits of "%d"). `end` is the end of the row's room.
struct RowFields {
  char* at;
  char* end;
  char separator;

  void text(const char* t);
  void number(int v);
  // The IBS counts and the markers typed in both.
  void counts(const IbsCounts& ibs, int n_typed);
  // The first `count` LOD differences as formatLodValue writes them.
  void lods(const double* lodDiff, int count = kScoredRelationships);
};

// Writes one data row to `out`. Throws WriteError when the stream refuses it.
void writeResultRow(std::FILE* out, int famId1, int indId1, int famId2, int indId2,
                    const char* putative, const char* inferred, const IbsCounts& ibs,
                    int n_typed, const double lodDiff[kScoredRelationships], bool flagged);

// Writes `length` bytes of `text` to the result stream; throws WriteError
// when the stream refuses them.
void putResult(std::FILE* out, const char* text, std::size_t length);

// Writes the two header lines and the empty line after them.
void writeResultHeader(std::FILE* out);

}  // namespace pedtally
