// What the fuzz targets share: the readers and the program open files by
// name, so every input is first written to a file in a directory of this
// process's own; standard output goes to /dev/null to keep the runs fast.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pedtally_fuzz {

// Made on first use, removed when the process exits normally.
inline const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pedtally-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::freopen("/dev/null", "w", stdout);
    return pattern;
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }) == 0;
  (void)removedAtExit;
  return dir;
}

inline std::string writeScratch(const char* name, std::string_view content) {
  const std::string path = scratchDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A whole run's input: the map file, a '#', the genotype file, and optionally
// another '#' and up to two command-line arguments. Without a '#' the whole
// input is the genotype file and a tiny fixed map (one chromosome of twelve
// markers) stands beside it.
struct RunInput {
  std::string_view map, gen;
  std::vector<std::string> args;  // the program's name first

  // argv for the run (pointing into args), with its terminating null.
  std::vector<char*> argv() {
    std::vector<char*> out;
    for (std::string& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
  }
};

inline constexpr char kTinyMap[] =
    "1\n12\n10 10 10 10 10 10 10 10 10 10 10\n"
    "2 0.5 0.5\n2 0.5 0.5\n2 0.5 0.5\n2 0.5 0.5\n3 0.2 0.3 0.5\n3 0.2 0.3 0.5\n"
    "2 0.9 0.1\n2 0.9 0.1\n1 1\n4 0.25 0.25 0.25 0.25\n2 0.00001 0.99999\n2 0 1\n";

inline RunInput parseRunInput(std::string_view input) {
  RunInput r{kTinyMap, input, {"pedtally"}};
  std::string_view args;
  if (std::size_t cut = input.find('#'); cut != std::string_view::npos) {
    r.map = input.substr(0, cut);
    r.gen = input.substr(cut + 1);
    if (std::size_t cut2 = r.gen.find('#'); cut2 != std::string_view::npos) {
      args = r.gen.substr(cut2 + 1);
      r.gen = r.gen.substr(0, cut2);
    }
  }
  std::size_t k = 0;
  while (r.args.size() < 3) {
    while (k < args.size() && (args[k] == ' ' || args[k] == '\n')) ++k;
    if (k == args.size()) break;
    const std::size_t start = k;
    while (k < args.size() && args[k] != ' ' && args[k] != '\n') ++k;
    r.args.emplace_back(args.substr(start, k - start));
  }
  return r;
}

// Moves into the scratch directory (once) and writes a run's two input files
// there; false if the directory cannot be entered.
inline bool prepareRun(const std::uint8_t* data, std::size_t size, RunInput& run) {
  static const bool entered = chdir(scratchDir().c_str()) == 0;
  if (!entered) return false;
  run = parseRunInput(asText(data, size));
  writeScratch("pedtally.map", run.map);
  writeScratch("pedtally.gen", run.gen);
  return true;
}

}  // namespace pedtally_fuzz
