// Writes the run directory: pedtally.map, pedtally.gen, pedtally_ids.csv and
// prep_report.txt. Every file is written under a temporary name and renamed
// into place only when all of them are complete; the files they replace are
// kept (hard links) until the last rename, and put back if one fails. So a
// failure leaves the directory as it was, and removes it, with the parent
// directories this run made for it, when this run created it. Temporaries
// that killed runs left are removed.
#pragma once

#include <map>
#include <string>

namespace pedtally::prep {

// File name -> contents.
using RunFiles = std::map<std::string, std::string>;

// Throws InputError when `dir` holds one of the files and `force` is off,
// or when anything cannot be written.
void writeRunDirectory(const std::string& dir, const RunFiles& files, bool force);

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& value);

}  // namespace pedtally::prep
