// Fuzz target: a whole run of the program. The input is the map file, a '#',
// the genotype file, and optionally another '#' and up to two command-line
// arguments. Without a '#' the whole input is the genotype file and a tiny
// fixed map (one chromosome of twelve markers) stands beside it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pedtally_main.h"

namespace {

const char kTinyMap[] =
    "1\n12\n10 10 10 10 10 10 10 10 10 10 10\n"
    "2 0.5 0.5\n2 0.5 0.5\n2 0.5 0.5\n2 0.5 0.5\n3 0.2 0.3 0.5\n3 0.2 0.3 0.5\n"
    "2 0.9 0.1\n2 0.9 0.1\n1 1\n4 0.25 0.25 0.25 0.25\n2 0.00001 0.99999\n2 0 1\n";

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (out.size() < 2) {
    while (k < text.size() && (text[k] == ' ' || text[k] == '\n')) ++k;
    if (k == text.size()) break;
    std::size_t start = k;
    while (k < text.size() && text[k] != ' ' && text[k] != '\n') ++k;
    out.emplace_back(text.substr(start, k - start));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool entered = chdir(pedtally_fuzz::scratchDir().c_str()) == 0;
  if (!entered) return 0;
  std::string_view input = pedtally_fuzz::asText(data, size);
  std::string_view map = kTinyMap, gen = input, args;
  if (std::size_t cut = input.find('#'); cut != std::string_view::npos) {
    map = input.substr(0, cut);
    gen = input.substr(cut + 1);
    if (std::size_t cut2 = gen.find('#'); cut2 != std::string_view::npos) {
      args = gen.substr(cut2 + 1);
      gen = gen.substr(0, cut2);
    }
  }
  pedtally_fuzz::writeScratch("pedtally.map", map);
  pedtally_fuzz::writeScratch("pedtally.gen", gen);

  std::vector<std::string> argStrings = words(args);
  std::string program = "pedtally";
  std::vector<char*> argv{program.data()};
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pedtally::runPedTally(static_cast<int>(argv.size()) - 1, argv.data());
  return 0;
}
