// The options suggested for a mistyped one: which are near enough, which
// win, and how many are named.
#include "files/option_suggestion.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pedtally {
namespace {

constexpr std::string_view kKnown[] = {"help",      "err",       "all-pairs", "dir",     "out",
                                       "output",    "keep",      "ids",       "threads", "ld-prune",
                                       "ld-window", "ld-step",   "maf",       "max-missing",
                                       "markers",   "map",       "keep-nonautosomal"};

TEST(OptionSuggestion, NearestOptions) {
  struct Case {
    std::string_view typed;
    std::string_view expected;  // as didYouMean shows it
  };
  const Case cases[] = {
      // The start of one option, or of a few.
      {"--all", " (did you mean --all-pairs?)"},
      {"--thr=4", " (did you mean --threads?)"},
      {"--ld", " (did you mean --ld-prune, --ld-window or --ld-step?)"},
      {"--ma", ""},  // the start of four
      // In other case: that one, not the longer ones it begins.
      {"--Keep", " (did you mean --keep?)"},
      {"--KEEP-NON", " (did you mean --keep-nonautosomal?)"},
      // One edit of each kind.
      {"--all-paris", " (did you mean --all-pairs?)"},
      {"--allpairs", " (did you mean --all-pairs?)"},
      {"--all-pairss", " (did you mean --all-pairs?)"},
      {"--all-poirs", " (did you mean --all-pairs?)"},
      {"--kep", " (did you mean --keep?)"},
      // The fewest edits win, and ties are all named.
      {"--outptu", " (did you mean --output?)"},
      {"--mab", " (did you mean --maf or --map?)"},
      // Two edits need six characters; one needs three.
      {"--threds-", " (did you mean --threads?)"},
      {"--thrads-", " (did you mean --threads?)"},
      {"--kepp", " (did you mean --keep?)"},
      {"--ot", ""},
      {"--iid", ""},
      {"--colour", ""},
      // A long option with one dash; a short one is left alone.
      {"-all-pairs", " (did you mean --all-pairs?)"},
      {"-threads=2", " (did you mean --threads?)"},
      {"-k", ""},
      // A known option with a value it does not take is no typing mistake.
      {"--help=yes", ""},
      {"--", ""},
      {"--=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(didYouMean(c.typed, kKnown), c.expected);
  }
}

}  // namespace
}  // namespace pedtally
