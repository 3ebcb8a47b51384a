// Writes the run directory: pedtally.map, pedtally.gen, pedtally_ids.csv and
// prep_report.txt, one set with its record pedtally_set.txt (file_set.h).
// Every file is written under a temporary name and renamed into place, the
// record first, only when all of them are complete, holding the
// directory's lock; the files they replace are kept (hard links) until the
// last rename, and put back if one fails. A run killed between the renames
// leaves files that do not match the record, which pedtally refuses. So a
// failure leaves the directory as it was, and removes it, with the parent
// directories this run made for it, when this run created it. Temporaries
// that killed runs of this host left are removed (leftover_files.h). A
// directory reached through a link another user planted in a directory
// anyone may write to is refused (output_path.h).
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
