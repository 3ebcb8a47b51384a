// What the fuzz targets of pedtally-prep share: one input holds several
// files, each ended by a line "--" (the last file needs none), and a run
// goes as far as the files it would write, without writing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "prep/line_reader.h"
#include "prep/prep.h"

namespace prep_fuzz {

// At most `most` parts; the last takes the rest, separators and all.
inline std::vector<std::string_view> splitFiles(const std::uint8_t* data, std::size_t size,
                                                std::size_t most) {
  std::string_view rest = pedtally_fuzz::asText(data, size);
  std::vector<std::string_view> parts;
  static constexpr std::string_view kCut = "\n--\n";
  while (parts.size() + 1 < most) {
    const std::size_t cut = rest.find(kCut);
    if (cut == std::string_view::npos) break;
    parts.push_back(rest.substr(0, cut + 1));
    rest.remove_prefix(cut + kCut.size());
  }
  parts.push_back(rest);
  return parts;
}

// Writes `content` as scratch file `name`; returns its path.
inline std::string file(const char* name, std::string_view content) {
  return pedtally_fuzz::writeScratch(name, content);
}

// The run on the options; a part beyond `inputs` is a frequency file
// (PLINK .frq or MERLIN .freq), used with --freq-from file.
inline void run(pedtally::prep::Options opt, const std::vector<std::string_view>& parts, std::size_t inputs) {
  if (parts.size() > inputs) {
    opt.markers.freqFrom = "file";
    opt.markers.freqFile = file("input.freq", parts[inputs]);
  }
  opt.out = pedtally_fuzz::scratchDir() + "/run";
  try {
    pedtally::prep::prepareRun(opt);
  } catch (const pedtally::prep::InputError&) {
  }
}

}  // namespace prep_fuzz
