// "Did you mean": the options a program knows that lie nearest to one it
// does not, for the message that refuses a mistyped long option.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pedtally {

// The long options (names without "--", in the order the program lists
// them) that `typed`, an argument no option matched ("--all-pair",
// "--all-pair=1", "-all-pairs"), was most likely meant to be, compared
// without regard to case:
//   - the one it spells in other case, else
//   - those it begins, else
//   - those fewest edits away (a character inserted, removed or changed, or
//     two neighbours swapped), one edit allowed for each three characters
//     of the typed name and never more than two.
// At most three; none when more are equally near, when only the typed name
// itself is near (a known option given with a value it takes none of), or
// when `typed` is a dash and one letter (a short option, not a long one).
// A long option typed with one dash ("-all-pairs") is meant as itself.
std::vector<std::string_view> nearestOptions(std::string_view typed,
                                             std::span<const std::string_view> known);

// nearestOptions as the message shows them: " (did you mean --all-pairs?)",
// " (did you mean --ld-window or --ld-step?)", or "" when there are none.
std::string didYouMean(std::string_view typed, std::span<const std::string_view> known);

}  // namespace pedtally
