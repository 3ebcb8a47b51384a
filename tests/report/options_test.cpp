/*
 * Checks how the report's command line becomes an Options value, and with which message a bad one
 * is refused. Accepted and refused command lines both go through parse, which supplies the program
 * name, so a case lists just the arguments a user would type. The last test holds the usage text
 * to a list of option names, which has to be extended by hand when an option is added.
 */
#include "report/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace pedtally::report {
namespace {

// Takes the list by value because the program name is put in front of it, in the place of argv[0].
// The pointers given here are to string literals, so they outlive the vector.
Options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "pedtally-report");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(Options, DefaultsAndEveryOption) {
  Options d = parse({});
  EXPECT_EQ(d.input, "pedtally_out.csv");
  EXPECT_EQ(d.output, "pedtally_report.html");
  EXPECT_EQ(d.maxPoints, 20000u);
  EXPECT_EQ(d.ids, "");
  EXPECT_EQ(d.csv, "");

  EXPECT_FALSE(d.noIds);
  EXPECT_EQ(d.map, "");
  EXPECT_TRUE(parse({"--no-ids"}).noIds);
  EXPECT_EQ(parse({"--map=m.map"}).map, "m.map");
  EXPECT_EQ(d.sexCheck, "");
  EXPECT_FALSE(d.noSexCheck);
  EXPECT_EQ(parse({"--sex-check", "s.sexcheck"}).sexCheck, "s.sexcheck");
  EXPECT_TRUE(parse({"--no-sex-check"}).noSexCheck);

  // Mixes the two spellings of a value, --max-points=5 and --seed N. The seed is 2^64 - 1, the
  // largest a 64-bit unsigned integer holds; one more is among the refused cases below.
  Options o = parse({"--ids", "k.csv", "--max-points=5", "--seed", "18446744073709551615", "--csv",
                     "f.csv", "-o", "r.html", "run.csv"});
  EXPECT_EQ(o.ids, "k.csv");
  EXPECT_EQ(o.maxPoints, 5u);
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  EXPECT_EQ(o.csv, "f.csv");
  EXPECT_EQ(o.output, "r.html");
  EXPECT_EQ(o.input, "run.csv");
  // After -- a word that starts with a dash is taken as the input, not as an option.
  EXPECT_EQ(parse({"--", "-odd.csv"}).input, "-odd.csv");
  EXPECT_FALSE(o.guardFormulas);
  EXPECT_TRUE(parse({"--csv", "f.csv", "--guard-formulas"}).guardFormulas);
  EXPECT_EQ(parse({"--out", "r.html"}).output, "r.html");
  EXPECT_EQ(parse({"--output=r.html"}).output, "r.html");
  EXPECT_FALSE(d.version);
  EXPECT_TRUE(parse({"--version"}).version);
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"-h"}).help);
}

TEST(Options, BadCommandLines) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--max"}, "unknown option \"--max\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--max-points"}, "--max-points needs a value"},
      {{"--max-points", "-1"}, "--max-points wants a whole number"},
      {{"--max-points", "10k"}, "--max-points wants a whole number"},
      {{"--max-points="}, "--max-points wants a whole number"},
      {{"--seed", "18446744073709551616"}, "--seed wants a whole number"},
      {{"-o"}, "-o needs a value"},
      {{"--csv="}, "--csv needs a file name"},
      {{"--map"}, "--map needs a value"},
      {{"--no-ids=yes"}, "unknown option \"--no-ids=yes\""},
      {{"--sex-check="}, "--sex-check needs a file name"},
      {{"--no-sex-check=1"}, "unknown option \"--no-sex-check=1\""},
      {{"a.csv", "b.csv"}, "more than one result file: \"b.csv\""},
      {{"--guard-formulas"}, "--guard-formulas needs --csv"},
      {{"--csv", "f.csv", "--guard-formulas=yes"}, "unknown option \"--guard-formulas=yes\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      // A matching start is enough, so the message may go on after the part listed in the case.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
}

TEST(Options, HelpListsEveryOption) {
  for (const char* opt : {"--ids", "--no-ids", "--map", "--max-points", "--seed", "--csv", "--guard-formulas", "--sex-check", "--no-sex-check", "-o", "--out", "--output", "--help", "--version"}) {
    EXPECT_NE(std::string(kUsage).find(opt), std::string::npos) << opt;
  }
}

}  // namespace
}  // namespace pedtally::report
