// Parents named by identifier without a record of their own (not sampled,
// not genotyped) are common in PLINK data. Writing them as "not recorded"
// would make every child a founder and full sibs no more than strangers,
// so each gets an untyped record in its family instead.
#pragma once

#include <string>
#include <vector>

#include "prep/dataset.h"

namespace pedtally::prep {

// Appends one untyped individual (no parents, sex from the role, every
// genotype missing) per (family, identifier) named as a parent with no
// record in that family; returns a line for the report per placeholder.
std::vector<std::string> addPlaceholders(Dataset& data);

}  // namespace pedtally::prep
