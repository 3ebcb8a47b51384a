// The outputs a program writes together, read as one set or refused: the
// digest, the set record, and whole runs of pedtally --bfile,
// pedtally-prep, pedtally and pedtally-report on sets left mixed, as a run
// stopped between its renames or a failed write would leave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/content_digest.h"
#include "files/file_set.h"
#include "prep/prep_harness.h"
#include "support/run_harness.h"

namespace {

namespace fs = std::filesystem;
using pedtally_test::readFile;
using pedtally_test::writeFile;
using prep_test::Outcome;
using prep_test::ScratchDir;

TEST(ContentDigest, SameInAnyPiecesAndChangedByAnyByte) {
  for (const std::size_t size : {0u, 1u, 7u, 31u, 32u, 33u, 64u, 100u, 1000u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 37 + 11);
    const pedtally::FileDigest whole = pedtally::digestOfBytes(bytes);
    EXPECT_EQ(whole.size, size);
    for (const std::size_t piece : {1u, 5u, 32u, 33u}) {
      pedtally::ContentDigest d;
      for (std::size_t at = 0; at < size; at += piece) d.add(bytes.data() + at, std::min(piece, size - at));
      EXPECT_EQ(d.value(), whole.digest) << "in pieces of " << piece;
    }
    for (std::size_t k = 0; k < size; k += 13) {
      std::string changed = bytes;
      changed[k] = static_cast<char>(changed[k] ^ 1);
      EXPECT_NE(pedtally::digestOfBytes(changed).digest, whole.digest) << "byte " << k;
    }
    // A trailing zero byte is more content, not the same.
    EXPECT_NE(pedtally::digestOfBytes(bytes + '\0').digest, whole.digest);
  }
}

TEST(SetRecord, ReadsWhatItWritesAndRefusesAnythingElse) {
  pedtally::SetRecord record;
  record.members = {{"result", "my result.csv", {6112, 0x124e2fab07c86c6eULL}},
                    {"key", "pedtally_ids.csv", {0, 0}}};
  const pedtally::SetRecord back = pedtally::parseSetRecord(pedtally::formatSetRecord(record));
  ASSERT_EQ(back.members.size(), 2u);
  EXPECT_EQ(back.named("my result.csv")->content, record.members[0].content);
  EXPECT_EQ(back.withRole("key")->name, "pedtally_ids.csv");

  const std::string first = "pedtally file set 1\n";
  for (const std::string& bad : {std::string(""), std::string("pedtally file set 2\n"),
                                 first + "result 12 00000000000000ff\n", first + "result x 00000000000000ff a\n",
                                 first + "result 12 0000000000000FF a\n", first + "result 12 00000000000000ff0 a\n",
                                 first + "key 1 0000000000000001 a\nmap 2 0000000000000002 a\n"}) {
    EXPECT_THROW(pedtally::parseSetRecord(bad), pedtally::SetError) << bad;
  }
  record.members[0].name = "two\nlines";
  EXPECT_THROW(pedtally::formatSetRecord(record), pedtally::SetError);
}

Outcome pedtally(const std::string& dir, const std::vector<std::string>& args) {
  return prep_test::run(PEDTALLY_BIN, dir, args);
}
Outcome report(const std::string& dir, const std::vector<std::string>& args) {
  return prep_test::run(PEDTALLY_REPORT_BIN, dir, args);
}

// Two PLINK filesets of different people, a and b, in `dir`.
void writeTwoFilesets(const ScratchDir& scratch) {
  for (const char* seed : {"1", "2"}) {
    const std::string prefix = seed[0] == '1' ? "a" : "b";
    const Outcome o = prep_test::run(PEDSIM_BIN, scratch.path,
                                     {"--seed", seed, "--families", seed[0] == '1' ? "4" : "6", "--plink-binary",
                                      prefix, "sim-" + prefix});
    ASSERT_EQ(o.status, 0) << o.err;
  }
  fs::create_directory(scratch / "out");
}

void expectRefused(const Outcome& o, const std::string& text, const std::string& what) {
  EXPECT_EQ(o.status, 1) << what << "\n" << o.out << o.err;
  EXPECT_NE((o.out + o.err).find(text), std::string::npos) << what << "\n" << o.out << o.err;
}

// What a --bfile run stopped after some of its renames leaves: each file
// the earlier run's or the new one's. pedtally-report reads the set only
// when it is all one run's, also after cp -r.
TEST(BfileSet, ReportReadsOneRunsFilesAndRefusesAMix) {
  ScratchDir scratch("set-bfile");
  writeTwoFilesets(scratch);
  fs::create_directories(scratch / "saved");
  ASSERT_EQ(pedtally(scratch.path, {"--bfile", "a", "-o", "out/r.csv"}).status, 0);
  const char* members[] = {"r.csv", "pedtally_ids.csv", "prep_report.txt", "pedtally_set.txt"};
  for (const char* f : members) fs::copy_file(scratch / ("out/" + std::string(f)), scratch / ("saved/" + std::string(f)));
  ASSERT_EQ(pedtally(scratch.path, {"--bfile", "b", "-o", "out/r.csv"}).status, 0);
  ASSERT_EQ(report(scratch.path, {"out/r.csv", "-o", "page.html"}).status, 0);
  fs::copy(scratch / "out", scratch / "copy", fs::copy_options::recursive);
  EXPECT_EQ(report(scratch.path, {"copy/r.csv", "-o", "page.html"}).status, 0) << "a copy reads";

  // Each file of the earlier run put back in turn, as a stop between the
  // renames leaves them (the record first, so the earlier record with the
  // new result, key or report is a mix as well).
  for (const char* f : members) {
    SCOPED_TRACE(f);
    fs::copy(scratch / "out", scratch / "mixed", fs::copy_options::recursive);
    fs::copy_file(scratch / ("saved/" + std::string(f)), scratch / ("mixed/" + std::string(f)),
                  fs::copy_options::overwrite_existing);
    if (std::string(f) == "prep_report.txt") {
      // pedtally-report does not read prep_report.txt.
      EXPECT_EQ(report(scratch.path, {"mixed/r.csv", "-o", "page.html"}).status, 0);
    } else {
      expectRefused(report(scratch.path, {"mixed/r.csv", "-o", "mixed.html", "--csv", "flagged.csv"}),
                    "pedtally_set.txt names: the files there are of different runs", f);
    }
    fs::remove_all(scratch / "mixed");
  }
  EXPECT_FALSE(pedtally_test::fileExists(scratch / "flagged.csv")) << "nothing written when refused";
  EXPECT_FALSE(pedtally_test::fileExists(scratch / "mixed.html"));

  // Another result in the same directory (a part of a run cut by --part,
  // or the parts put together) is no member: its key is read unchecked.
  fs::copy_file(scratch / "out/r.csv", scratch / "out/whole.csv");
  EXPECT_EQ(report(scratch.path, {"out/whole.csv", "-o", "page.html"}).status, 0);
}

// A key or report that cannot be written, or a result with no directory
// to put them beside: the run fails before any file takes its place.
TEST(BfileSet, FailedCompanionChangesNothing) {
  ScratchDir scratch("set-bfile-fail");
  writeTwoFilesets(scratch);
  ASSERT_EQ(pedtally(scratch.path, {"--bfile", "a", "-o", "out/r.csv"}).status, 0);
  const std::string before = readFile(scratch / "out/r.csv");
  const std::string record = readFile(scratch / "out/pedtally_set.txt");
  fs::remove(scratch / "out/prep_report.txt");
  fs::create_directory(scratch / "out/prep_report.txt");
  const Outcome o = pedtally(scratch.path, {"--bfile", "b", "-o", "out/r.csv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Cannot write to out/prep_report.txt"), std::string::npos) << o.out;
  EXPECT_EQ(readFile(scratch / "out/r.csv"), before);
  EXPECT_EQ(readFile(scratch / "out/pedtally_set.txt"), record);

  // Run as root, a run that took /dev for the result's directory would
  // write there: what it left is removed.
  const char* inDev[] = {"/dev/pedtally_ids.csv", "/dev/prep_report.txt"};
  const bool existed[] = {pedtally_test::fileExists(inDev[0]), pedtally_test::fileExists(inDev[1])};
  for (const char* device : {"/dev/null", "/dev/full"}) {
    const Outcome d = pedtally(scratch.path, {"--bfile", "a", "-o", device});
    expectRefused(d, std::string(device) + " is not a regular file: with --bfile", device);
    EXPECT_EQ(d.out.find("Loading"), std::string::npos) << "refused before the conversion";
  }
  for (int k = 0; k < 2; ++k) {
    if (!existed[k] && pedtally_test::fileExists(inDev[k])) {
      ADD_FAILURE() << "wrote " << inDev[k];
      fs::remove(inDev[k]);
    }
  }
}

// pedtally-prep --force stopped between its renames leaves a run directory
// whose files are of two inputs: pedtally refuses it before it writes a
// result, pedtally-report refuses its map; without a record (older or
// hand-made directories) it runs as before.
TEST(RunDirectorySet, MixedDirectoryRefusedBeforeTheResult) {
  ScratchDir scratch("set-rundir");
  writeTwoFilesets(scratch);
  ASSERT_EQ(prep_test::prep(scratch.path, {"--bfile", "a", "--out", "run"}).status, 0);
  ASSERT_EQ(prep_test::prep(scratch.path, {"--bfile", "b", "--out", "other"}).status, 0);
  ASSERT_EQ(pedtally(scratch.path, {"-C", "run"}).status, 0);
  const std::string result = readFile(scratch / "run/pedtally_out.csv");
  for (const char* f : {"pedtally.map", "pedtally.gen", "pedtally_set.txt"}) {
    SCOPED_TRACE(f);
    fs::copy(scratch / "run", scratch / "mixed", fs::copy_options::recursive);
    fs::copy_file(scratch / ("other/" + std::string(f)), scratch / ("mixed/" + std::string(f)),
                  fs::copy_options::overwrite_existing);
    const Outcome o = pedtally(scratch.path, {"-C", "mixed"});
    expectRefused(o, "pedtally: mixed/", f);
    EXPECT_EQ(o.out.find("Loading"), std::string::npos) << o.out;
    EXPECT_EQ(readFile(scratch / "mixed/pedtally_out.csv"), result) << "the earlier result untouched";
    fs::remove_all(scratch / "mixed");
  }
  fs::copy_file(scratch / "other/pedtally.map", scratch / "run/pedtally.map", fs::copy_options::overwrite_existing);
  expectRefused(report(scratch.path, {"run/pedtally_out.csv", "-o", "page.html"}),
                "run/pedtally.map is not the file that run/pedtally_set.txt names", "the report's map");
  fs::remove(scratch / "run/pedtally_set.txt");
  EXPECT_EQ(pedtally(scratch.path, {"-C", "run"}).status, 0);
}

// The page cannot be written: the CSV written with it keeps its earlier
// bytes, as --help promises.
TEST(ReportSet, FailedPageKeepsTheEarlierCsv) {
  ScratchDir scratch("set-report");
  writeTwoFilesets(scratch);
  ASSERT_EQ(pedtally(scratch.path, {"--bfile", "a", "--all-pairs"}).status, 0);
  writeFile(scratch / "flagged.csv", "earlier\n");
  const Outcome o = report(scratch.path, {"pedtally_out.csv", "-o", "/dev/full", "--csv", "flagged.csv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("writing /dev/full failed"), std::string::npos) << o.err;
  EXPECT_EQ(readFile(scratch / "flagged.csv"), "earlier\n");
}

}  // namespace
