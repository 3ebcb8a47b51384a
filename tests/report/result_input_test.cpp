/*
 * Checks that a result file reads as the same text whether it is plain or gzip-compressed, and
 * that damaged compressed data gives an error. The gzip helper makes the compressed bytes in
 * memory; the fixture writes them under a chosen name into a temporary directory, reads them back
 * line by line through ResultInput, and keeps the text, the compressed flag and the digest, or the
 * message of a GzipError. The name matters as well as the bytes, since a name ending in .gz
 * promises compressed content.
 */
#include "report/result_input.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "files/content_digest.h"
#include "slurp.h"

namespace pedtally::report {
namespace {

namespace fs = std::filesystem;

// `text` as one gzip member, as gzip writes it.
std::string gzip(const std::string& text) {
  // Zeroed so that zlib uses its default allocators. Adding 16 to the window bits asks for a gzip
  // header and trailer instead of the zlib ones.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The whole text goes through in one call, which can end the stream only because the buffer was
  // sized from deflateBound.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts off the unused end of the buffer; left in place, its zero bytes would follow the member
  // as trailing data.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the path is built in a string it can write to and is
    // copied to dir_ afterwards.
    std::string pattern = (fs::temp_directory_path() / "pedtally-input-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  struct Read {
    std::string text, error;
    bool compressed = false;
    FileDigest digest;
  };
  // The file's text as the report reads it, or the error.
  Read read(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is opened for reading.
    std::ofstream(path, std::ios::binary) << bytes;
    Read r;
    try {
      ResultInput in(std::ifstream(path, std::ios::binary), path, true);
      std::ostringstream text;
      // Puts a line end after each line, so the result equals the input only for texts that end in
      // one, as those compared here do.
      for (std::string line; std::getline(in.stream(), line);) text << line << '\n';
      // Set only after the loop, so an exception while reading leaves the text empty.
      r.text = text.str();
      r.compressed = in.compressed();
      r.digest = in.digest();
    } catch (const GzipError& e) {
      r.error = e.what();
    }
    return r;
  }

  fs::path dir_;
};

// What pedtally writes, plain or compressed, in one member or several (cat
// of compressed parts), reads as the same text; the digest is of the bytes
// of the file, as the run summary records it.
TEST_F(Input, PlainAndCompressedReadAlike) {
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "row " + std::to_string(k) + ",unrelated,half sibs\n";
  const std::string packed = gzip(text);
  ASSERT_LT(packed.size(), text.size() / 4);
  // The cut falls inside a line, after "row 10370,u", so the two members must be joined without a
  // break between them.
  const std::string half = text.substr(0, 300001), rest = text.substr(300001);
  struct Case {
    const char* name;
    std::string bytes;
    bool compressed;
  };
  // no_suffix shows that compression is recognised from the bytes, and empty_member that a member
  // without text does not end the reading.
  const Case cases[] = {
      {"r.csv", text, false},
      {"r.csv.gz", packed, true},
      {"no_suffix", packed, true},
      {"parts.gz", gzip(half) + gzip(rest), true},
      {"empty_member.gz", gzip("") + packed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.name, c.bytes);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.compressed, c.compressed);
    EXPECT_EQ(r.digest, digestOfBytes(c.bytes));
  }
}

// Damaged compressed data, cut anywhere, or followed by what is not gzip,
// is refused with its reason; never read as a shorter text.
TEST_F(Input, DamagedCompressedDataIsRefused) {
  std::string text;
  // The products modulo 10007 scatter the numbers, so the lines do not simply count up.
  for (int k = 0; k < 5000; ++k) text += std::to_string(k * 7919 % 10007) + ",full sibs\n";
  const std::string packed = gzip(text);
  std::string flipped = packed;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  std::string badCrc = packed;
  // A gzip member ends in four bytes of CRC and four of length. The sixth byte from the end
  // belongs to the CRC, so the data unpacks in full and only the check fails.
  badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 1);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // 10 bytes are just the gzip header, and dropping the last 4 removes the length but leaves the
  // CRC. The magic_only case has the two gzip marker bytes followed by ten that make no valid
  // header.
  const Case cases[] = {
      {"plain.gz", text, "the name ends in .gz but the file is not gzip-compressed"},
      {"empty.gz", "", "the name ends in .gz but the file is not gzip-compressed"},
      {"header_only.gz", packed.substr(0, 10), "the compressed data ends before its last block"},
      {"half.gz", packed.substr(0, packed.size() / 2), "the compressed data ends before its last block"},
      {"no_trailer.gz", packed.substr(0, packed.size() - 4), "the compressed data ends before its last block"},
      {"flipped.gz", flipped, "damaged compressed data ("},
      {"crc.gz", badCrc, "damaged compressed data (incorrect data check)"},
      {"magic_only.gz", std::string("\x1f\x8bxxxxxxxxxx", 12), "damaged compressed data ("},
      {"trailing.gz", packed + "garbage\n", "data after the end of the compressed data that is not gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = read(c.name, c.bytes);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace pedtally::report
