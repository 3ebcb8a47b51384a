// The genotype file read on several threads against the serial reader: the
// same store and the same lines where the file has the common layout, and
// the file left to the serial reader, untouched, wherever it has not.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files/console.h"
#include "engine/genotype_store.h"
#include "engine/mapped_file.h"
#include "engine/parallel_genotype_load.h"
#include "files/input_files.h"
#include "support/run_harness.h"
#include "support/same_store.h"
#include "support/simulated_data.h"

using namespace pedtally_test;
using pedtally::GenotypeStore;

namespace {

struct Loaded {
  bool parallel;
  std::string lines;
};

Loaded loadInParallel(const std::string& gen, const pedtally::MarkerMap& map, GenotypeStore& store, int threads) {
  Scratch s("parallel_load");
  writeFile(s.path("pedtally.gen"), gen);
  testing::internal::CaptureStdout();
  const bool parallel = pedtally::loadGenotypesInParallel(s.path("pedtally.gen").c_str(), map, store, threads);
  return {parallel, testing::internal::GetCapturedStdout()};
}

std::string loadSerially(const std::string& gen, const pedtally::MarkerMap& map, GenotypeStore& store) {
  Scratch s("serial_load");
  writeFile(s.path("pedtally.gen"), gen);
  testing::internal::CaptureStdout();
  pedtally::loadCompactGenotypes(s.path("pedtally.gen").c_str(), map, store);
  return testing::internal::GetCapturedStdout();
}

pedtally::MarkerMap loadMap(const std::string& text) {
  Scratch s("map");
  writeFile(s.path("pedtally.map"), text);
  pedtally::MarkerMap map;
  testing::internal::CaptureStdout();
  pedtally::loadParam(s.path("pedtally.map").c_str(), map);
  testing::internal::GetCapturedStdout();
  return map;
}

std::string replaceAll(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, at)) {
    out.append(s, at, p - at).append(to);
    at = p + from.size();
  }
  return out.append(s, at, std::string::npos);
}

// The files of every generated set, in their own layout and in others the
// common layout allows: the parallel reader takes those without an allele
// beyond its marker's count, and gives the serial reader's store and lines.
TEST(ParallelGenotypeLoad, SameStoreAndLinesAsTheSerialReader) {
  for (const DataSpec& d : kGeneratedSets) {
    const DataFiles files = generate(d);
    const pedtally::MarkerMap map = loadMap(files.map);
    const std::string layouts[] = {
        files.gen,
        "\n  \n" + replaceAll(replaceAll(files.gen, "\n", "\r\n\n"), " ", " \t"),
        files.gen + "text after the last family is never read\n",
    };
    for (const std::string& gen : layouts) {
      GenotypeStore serial;
      const std::string want = loadSerially(gen, map, serial);
      for (int threads : {1, 3}) {
        SCOPED_TRACE(std::string(d.name) + ", " + std::to_string(threads) + " threads");
        GenotypeStore store;
        const Loaded got = loadInParallel(gen, map, store, threads);
        ASSERT_EQ(got.parallel, d.outOfRange == 0);
        if (got.parallel) {
          EXPECT_EQ(got.lines, want);
          expectSameStore(store, serial);
        }
      }
    }
  }
}

// Whatever the common layout does not hold, or what the serial reader has
// to say something about, is left to it: nothing printed, the store empty.
TEST(ParallelGenotypeLoad, LeavesOtherFilesToTheSerialReader) {
  const DataFiles files = generate(generatedSet("snps"));
  const pedtally::MarkerMap map = loadMap(files.map);
  const std::string& gen = files.gen;
  const std::size_t firstPerson = gen.find('\n', gen.find('\n', gen.find('\n') + 1) + 1) + 1;
  const std::size_t middle = gen.find("  ", firstPerson + 40);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"an individual over two lines", gen.substr(0, middle) + "\n" + gen.substr(middle)},
      {"two individuals on one line", gen.substr(0, gen.find('\n', firstPerson)) + " " +
                                          gen.substr(gen.find('\n', firstPerson) + 1)},
      {"a number with a plus sign", gen.substr(0, middle) + " +1" + gen.substr(middle + 3)},
      {"a family line of three numbers", replaceAll(gen, "\n100 ", "\n100 3 ")},
      {"an allele beyond the count", gen.substr(0, middle) + "  3" + gen.substr(middle + 3)},
      {"the last line cut short", gen.substr(0, gen.size() - 10)},
      {"the family count too high", std::string("5").append(gen, gen.find(' '))},
      {"a negative family size", replaceAll(gen, "\n100 ", "\n100 -")},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GenotypeStore store;
    const Loaded got = loadInParallel(c.text, map, store, 3);
    EXPECT_FALSE(got.parallel);
    EXPECT_EQ(got.lines, "");
    EXPECT_TRUE(store.indId.empty());
    EXPECT_TRUE(store.famId.empty());
  }
}

// A file cut under its map: a read of a page it no longer has fails on the
// thread that made it, every thread on its own, instead of ending the run;
// the earlier SIGBUS action is back once the map is gone.
TEST(MappedFile, ReadsOfPagesCutFromTheFileFail) {
  Scratch s("cut_map");
  const std::string path = s.path("data");
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  writeFile(path, std::string(4 * page, 'x'));
  struct sigaction before {};
  ::sigaction(SIGBUS, nullptr, &before);
  {
    const pedtally::MappedFile file(path.c_str());
    ASSERT_EQ(file.size(), 4 * page);
    auto byteAt = [&](std::size_t at) {
      return [&file, at] { static_cast<void>(*static_cast<const volatile char*>(file.data() + at)); };
    };
    EXPECT_TRUE(file.read(byteAt(4 * page - 1)));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page)), 0);
    EXPECT_TRUE(file.read(byteAt(page - 1)));
    EXPECT_FALSE(file.read(byteAt(3 * page)));
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int k = 0; k < 50; ++k) failed += !file.read(byteAt(page + static_cast<std::size_t>(k)));
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failed.load(), 200);
  }
  struct sigaction after {};
  ::sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
}

// The genotype file cut while mapped: the parallel reader gives up with
// nothing printed, and the serial reader says where the file now ends.
TEST(ParallelGenotypeLoad, FileCutUnderTheMapIsLeftToTheSerialReader) {
  const DataFiles files = generate(generatedSet("snps_one_way_floor"));
  const pedtally::MarkerMap map = loadMap(files.map);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  ASSERT_GT(files.gen.size(), 8 * page);
  Scratch s("cut_load");
  const std::string path = s.path("pedtally.gen");
  writeFile(path, files.gen);
  const pedtally::MappedFile file(path.c_str());
  {
    GenotypeStore store;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pedtally::loadGenotypesInParallel(file, map, store, 3));
    testing::internal::GetCapturedStdout();
  }
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page)), 0);
  GenotypeStore store;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pedtally::loadGenotypesInParallel(file, map, store, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(store.indId.empty());
  testing::internal::CaptureStdout();
  EXPECT_THROW(pedtally::loadCompactGenotypes(path.c_str(), map, store), pedtally::FatalError);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error in " + path + ": the file ends after line"),
            std::string::npos);
}

}  // namespace
