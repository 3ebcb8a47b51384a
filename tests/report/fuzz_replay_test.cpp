// The committed inputs of the report's fuzz targets (seeds under
// tests/fuzz/corpus/TARGET, inputs that once failed under
// tests/fuzz/regressions/TARGET) run through the targets' entry points
// without libFuzzer, so that each check runs again in every build, under
// the sanitizers in the sanitizer build. A failed check aborts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int fuzz_report_results(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_report_ids(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_report_sex_check(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void replay(const char* target, int (*entry)(const std::uint8_t*, std::size_t)) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fs::path(PEDTALLY_FUZZ_DIR) / kind / target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no inputs for " << target;
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

TEST(ReportFuzzInputs, ResultFileReader) { replay("report_results", fuzz_report_results); }
TEST(ReportFuzzInputs, KeyReader) { replay("report_ids", fuzz_report_ids); }
TEST(ReportFuzzInputs, SexCheckReader) { replay("report_sex_check", fuzz_report_sex_check); }

}  // namespace
