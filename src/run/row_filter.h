// Whether a data row is written under --keep.
#pragma once

#include "model/relationships.h"
#include "run/run_options.h"
#include "model/verdict.h"

namespace pedtally {

inline bool keepsRow(RowsKept keep, int putative, const PairVerdict& v) {
  switch (keep) {
    case RowsKept::kAll: return true;
    case RowsKept::kFlagged: return v.flagged;
    case RowsKept::kRelated: return v.flagged || putative != kUnrelated || v.inferred != kUnrelated;
  }
  return true;
}

}  // namespace pedtally
