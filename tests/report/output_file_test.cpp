// The page and the table are written at the same time: a signal in the
// middle of a run must remove both temporary files and keep the earlier
// files as they were.
#include "report/output_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "slurp.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputFile, SignalRemovesEveryOpenTemporary) {
  // The process id keeps overlapping runs in separate directories; one left by an earlier run with
  // the same id is cleared first.
  const fs::path dir = fs::temp_directory_path() / ("output_file_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"page.html", "flagged.csv"}) std::ofstream(dir / name) << "earlier\n";

  // The signal has to end a whole process, so a child takes it and the test looks at what is left
  // on disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pedtally::report::OutputFile csv((dir / "flagged.csv").string());
    csv.stream() << "rows\n";
    pedtally::report::OutputFile page((dir / "page.html").string());
    page.stream() << "page\n";
    // Both files are open and uncommitted here. If the signal did not end the child, _exit would
    // give a normal exit status, which fails the WIFSIGNALED check, and keep the child from
    // running on into the parent's checks.
    std::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(slurp(e.path()), "earlier\n") << e.path();
  }
  EXPECT_EQ(files, 2);
  fs::remove_all(dir);
}

TEST(OutputFile, CommittedFileHasEverything) {
  const fs::path dir = fs::temp_directory_path() / ("output_file_ok_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string text;
  // Comes to 288,890 bytes.
  for (int i = 0; i < 30000; ++i) text += "row " + std::to_string(i) + "\n";  // several buffers
  {
    pedtally::report::OutputFile out((dir / "t.csv").string());
    out.stream() << text;
    out.stream() << 'x';
    out.commit();
  }
  EXPECT_EQ(slurp(dir / "t.csv"), text + "x");
  // One entry means that t.csv stands alone, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
