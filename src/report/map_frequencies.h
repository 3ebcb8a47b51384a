// The allele frequencies of the marker map (pedtally.map), read with
// pedtally's own reader so that the report takes exactly the maps pedtally
// takes.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pedtally::report {

class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Per marker, over all chromosomes in order, its allele frequencies.
// Throws MapError with pedtally's message (without its progress lines,
// which are kept off standard output).
std::vector<std::vector<double>> readMapFrequencies(const std::string& path);

}  // namespace pedtally::report
