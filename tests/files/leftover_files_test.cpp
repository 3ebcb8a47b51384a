// Which temporaries of earlier runs a run removes: only those of this host
// whose process is gone.
#include "files/leftover_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_harness.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftoverFiles, OnlyThoseOfGoneProcessesOfThisHost) {
  const std::string self = pedtally::processTag();
  ASSERT_EQ(self.substr(self.rfind('-') + 1), std::to_string(::getpid()));
  const std::string host = self.substr(0, self.rfind('-'));
  const std::string gone = host + "-999999999";  // above any process id
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".out.csv.tmp-" + gone + "-Ab12Cd", true},
      {"run.old-" + gone, true},
      {".out.csv.tmp-" + self + "-Ab12Cd", false},              // this process
      {".out.csv.tmp-" + host + "x-999999999-Ab12Cd", false},   // another host
      {".out.csv.tmp-999999999-Ab12Cd", false},                 // no host: an earlier form
      {".out.csv.tmp-Ab12Cd", false},                           // no process id either
      {".out.csv.tmp-" + gone + "-Ab12", false},                // not mkstemp's suffix
      {"run.old-" + gone + "-Ab12Cd", false},                   // a backup has no suffix
      {".other.csv.tmp-" + gone + "-Ab12Cd", false},
  };
  pedtally_test::Scratch s("leftovers");
  for (const Case& c : cases) std::ofstream(s.path(c.name)) << "left over";
  fs::create_directory(s.path(".out.csv.tmp-" + gone + "-Dir123"));
  pedtally::removeLeftovers(s.dir(), {{".out.csv.tmp-", true}, {"run.old-", false}});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(s.path(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(s.path(".out.csv.tmp-" + gone + "-Dir123")));
}

}  // namespace
