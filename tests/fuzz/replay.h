// Replays committed fuzz inputs through fuzz targets' entry points, without
// libFuzzer: every file under corpus/TARGET and regressions/TARGET. Each
// replay program includes this once, names its targets and calls replay().
// A target that crashes ends the program; otherwise it exits 0 after naming
// how many inputs it ran.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

// As under libFuzzer's -malloc_limit_mb=2048, one allocation above 2 GiB
// counts as running out of memory, even where the system would grant it.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }
#else
namespace {
void* allocate(std::size_t size) {
  if (size > (std::size_t{2048} << 20)) {
    std::fprintf(stderr, "out of memory: one allocation of %zu bytes\n", size);
    std::abort();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
#endif

namespace {

struct Target {
  const char* name;
  int (*run)(const std::uint8_t*, std::size_t);
};

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

int replay(const std::filesystem::path& root, std::initializer_list<Target> targets) {
  int total = 0;
  for (const Target& t : targets) {
    int ran = 0;
    for (const char* kind : {"corpus", "regressions"}) {
      for (const auto& file : inputsOf(root / kind / t.name)) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s: %s\n", t.name, file.string().c_str());
        t.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++ran;
      }
    }
    if (ran == 0) {
      std::fprintf(stderr, "no inputs for %s under %s\n", t.name, root.string().c_str());
      return 1;
    }
    total += ran;
  }
  std::fprintf(stderr, "replayed %d inputs\n", total);
  return 0;
}

}  // namespace
