// The readers' building blocks: the map function, number tokens, and the
// block-wise token reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "files/console.h"
#include "files/input_files.h"
#include "files/token_reader.h"

using namespace pedtally;

TEST(Kosambi, DistancesToFractions) {
  struct Case {
    double d, r, tolerance;
  };
  // A tolerance of 0 asks for exact equality. Distances of 0.1 and below, negative ones included,
  // give the floor of 0.001. At 20000, exp(d / 25) is exp(800), which overflows a double, so the
  // plain formula would be infinity over infinity, a NaN; the expected fraction is the limit, 0.5.
  const Case cases[] = {
      {0, 0.001, 0},           {-3, 0.001, 0},          {0.1, 0.001, 0},
      {0.2, 0.0019999893, 1e-10}, {10, 0.0986877, 5e-8}, {5.5, 0.0547792, 5e-8},
      {12, 0.117748, 5e-7},    {50, 0.380797, 5e-7},    {1000, 0.5, 1e-15},
      {20000, 0.5, 0},         {std::numeric_limits<double>::infinity(), 0.5, 0},
      {-std::numeric_limits<double>::infinity(), 0.001, 0},
  };
  for (const Case& c : cases) {
    if (c.tolerance == 0) {
      EXPECT_EQ(kosambiFraction(c.d), c.r) << c.d;
    } else {
      EXPECT_NEAR(kosambiFraction(c.d), c.r, c.tolerance) << c.d;
    }
  }
  // Just above the floor the curve must already bend below the straight line d / 100.
  EXPECT_LT(kosambiFraction(0.2), 0.002);
  // The literal formula, in its order of operations.
  const double a = std::exp(37.0 / 25);
  // Compared bit for bit, so an algebraically equal rewrite, such as one using tanh, may round
  // differently and fail. Here a is about 4.393 and the fraction about 0.3146.
  EXPECT_EQ(kosambiFraction(37.0), ((a - 1) * 0.5) / (a + 1));
}

TEST(NumberTokens, Integers) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // Both ends of the int range are read and the next value beyond each is refused, not wrapped or
  // clamped. The minimum is spelled as a subtraction because 2147483648 itself does not fit an
  // int.
  const Case cases[] = {
      {"0", true, 0},           {"12", true, 12},        {"+7", true, 7},
      {"-7", true, -7},         {"007", true, 7},        {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},            {"2147483648", false, 0},
      {"-2147483649", false, 0}, {"99999999999", false, 0}, {"12.5", false, 0},
      {"1e3", false, 0},        {"abc", false, 0},       {"12abc", false, 0},
      {"-", false, 0},          {"+", false, 0},         {"", false, 0},
      {"1,5", false, 0},        {"NA", false, 0},        {"--1", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -999, so a parser that reports success without storing a value fails.
    int v = -999;
    EXPECT_EQ(parseInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberTokens, Reals) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Unlike integers, a real too large for a double is accepted as infinity, while nan is refused.
  // The finite values are exact in binary, so plain equality holds.
  const Case cases[] = {
      {"12", true, 12},       {"12.5", true, 12.5},  {"1.25e1", true, 12.5},
      {"-3", true, -3},       {".5", true, 0.5},     {"0x1p-2", true, 0.25},
      {"inf", true, inf},     {"1e999", true, inf},  {"nan", false, 0},
      {"NA", false, 0},       {"1,5", false, 0},     {"12.5x", false, 0},
      {"", false, 0},         {"e5", false, 0},
  };
  for (const Case& c : cases) {
    double v = -999;
    EXPECT_EQ(parseReal(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Messages, TokensAreShownSafely) {
  EXPECT_EQ(printableToken("abc"), "abc");
  // Quotes and backslashes are written as hex escapes too, like control and non-ASCII bytes.
  EXPECT_EQ(printableToken(std::string("a\x01\x7f\xff\"\\", 6)), "a\\x01\\x7F\\xFF\\x22\\x5C");
  EXPECT_EQ(printableToken(std::string(100, 'x'), 10), "xxxxxxxxxx...");
}

// Tokens that straddle the reader's blocks, CRLF line ends and a missing
// final newline all read as plain white-space separated tokens.
TEST(TokenReaderTest, ReadsAcrossBlocksAndLineEnds) {
  char path[] = "/tmp/pedtally-tokens-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w");
  const int n = 400000;  // about 2.7 MB: several blocks
  // Two separators alternate: k = 0 writes -1000, a space and a tab, k = 1 writes -999 and CRLF.
  for (int k = 0; k < n; ++k) std::fprintf(f, k % 3 ? "%d\r\n" : "%d \t", k - 1000);
  std::fputs("  -2147483648\r\n\f\v3.5", f);
  // Closing flushes the last tokens to disk and also closes fd, so it has to come before the
  // reader opens the path.
  std::fclose(f);

  TokenReader in;
  ASSERT_TRUE(in.open(path));
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(in.readInt([] { return std::string("x"); }), k - 1000);
  }
  EXPECT_EQ(in.readInt([] { return std::string("x"); }), -2147483647 - 1);
  EXPECT_EQ(in.readReal([] { return std::string("x"); }), 3.5);
  // The input is used up here: reading past the last token throws instead of returning a value.
  EXPECT_THROW(in.readInt([] { return std::string("x"); }), FatalError);
  in.close();
  std::remove(path);
}

TEST(TokenReaderTest, RefusesDirectoriesAndMissingFiles) {
  TokenReader in;
  // On Linux a directory can be opened for reading and only the read fails, so open() has to
  // notice it.
  EXPECT_FALSE(in.open("/tmp"));
  EXPECT_FALSE(in.open("/nonexistent/pedtally.map"));
}
