// The result as a table (--format tsv or csv): one header line of named
// columns, then one row per pair with the classic row's values, the flag as
// a column of its own, and the pair's kinship estimate, degree and rate of
// markers sharing no allele. docs/result-formats.md describes the columns.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/likelihood.h"
#include "model/relationships.h"
#include "model/scored_relationships.h"

namespace pedtally {

// Which layout the result file has: the classic one (two header lines, an
// empty line after each family, "<<<<" after a flagged row), or a table
// with tabs or commas between its fields.
enum class ResultFormat { kClassic, kTsv, kCsv };

// "classic", "tsv" or "csv".
const char* formatName(ResultFormat format);
// The table's field separator: '\t' or ','; 0 for the classic layout.
char separatorOf(ResultFormat format);

// A table's columns before its LODs, in order.
inline constexpr const char* kTableLeadColumns[] = {"fam1", "ind1",  "fam2",  "ind2", "putative", "inferred",
                                                     "flagged", "ibs0", "ibs1", "ibs2", "n_typed"};

// The name of the LOD column at scored position `position`
// (scored_relationships.h): "lod_" and the relationship's tableLabel.
inline std::string lodColumnName(int position) {
  return std::string("lod_") + relationshipTableLabel(scoredCode(position));
}

// KING's cut-offs between degrees of relationship: kinship above the i-th
// is degree i (0: MZ twins or one sample typed twice); at or below the
// last, degree 4, beyond the third degree.
inline constexpr double kDegreeCutoffs[] = {0.354, 0.177, 0.0884, 0.0442};

// The degree of a kinship estimate (0 to 4); -1 where the estimate is NaN.
int kinshipDegree(double kinship);

// The header line, line end included, with the LOD columns of the first
// `lods` scored relationships (scored_relationships.h).
std::string tableHeader(char separator, int lods = kScoredRelationships);

// A pair's values beyond the classic row: the kinship estimate (NaN where
// undefined); and how many LOD differences the row has.
struct TableExtras {
  double kinship;
  int lods = kScoredRelationships;
};

// One row, line end included, appended to `rows`: `firstIds` and
// `secondIds` are the two identifier columns each, joined by the separator
// (tableIds, or the integers as text).
void appendTableRow(std::string& rows, char separator, std::string_view firstIds,
                    std::string_view secondIds, const char* putative, const char* inferred,
                    const IbsCounts& ibs, int n_typed, const double* lodDiff,
                    bool flagged, const TableExtras& extras);

// The same with pedtally's integers as identifiers.
void appendTableRow(std::string& rows, char separator, int famId1, int indId1, int famId2,
                    int indId2, const char* putative, const char* inferred, const IbsCounts& ibs,
                    int n_typed, const double* lodDiff, bool flagged,
                    const TableExtras& extras);

// An individual's two identifier columns as a row of `format` shows them:
// joined by a comma and quoted where csv needs it (classic and csv), or
// joined by a tab as they are (tsv).
std::string identifierColumns(ResultFormat format, const std::string& family,
                              const std::string& individual);

// Why a row of `format` cannot hold an individual's identifiers, e.g.
// "holds a tab, which a tsv row cannot hold (--format csv quotes it)": a
// carriage return or line feed in any format, a tab in a tsv; empty where
// it can.
std::string unfitIdentifiers(ResultFormat format, std::string_view family,
                             std::string_view individual);

// The header of `format`: the classic two lines and their empty line, or
// the table's header line with `lods` LOD columns. Throws WriteError when
// the stream refuses it.
void writeHeaderOf(std::FILE* out, ResultFormat format, int lods = kScoredRelationships);

}  // namespace pedtally
