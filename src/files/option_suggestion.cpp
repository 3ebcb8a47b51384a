/*
 * Finds the known options closest to a mistyped one and words them as a question. The typed text
 * loses its dashes and any value, is lowercased, and is compared with the options, each of which
 * lands in at most one of three groups. The first group that is not empty settles the answer, and
 * didYouMean only joins it into text.
 */
#include "files/option_suggestion.h"

#include <algorithm>
#include <cctype>

namespace pedtally {

namespace {

// The most options a suggestion names; more equally near ones say nothing.
constexpr std::size_t kMostShown = 3;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits from a to b: insertions, removals, changes and swaps of two
// neighbours (the restricted form, in which no character is edited twice).
std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // Three rows of the table: two back, one back and the one being filled.
  std::vector<std::size_t> before(m + 1), previous(m + 1), row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, change});
      // A swap counts as one edit, not two: "pari" to "pair" costs 1, taken from the cell two rows
      // and two columns back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // After both swaps, before and previous hold the last two rows, and row holds an old one to be
    // overwritten.
    before.swap(previous);
    previous.swap(row);
  }
  return previous[m];
}

}  // namespace

std::vector<std::string_view> nearestOptions(std::string_view typed,
                                             std::span<const std::string_view> known) {
  std::string_view name = typed;
  const bool oneDash = name.starts_with('-') && !name.starts_with("--");
  while (name.starts_with('-')) name.remove_prefix(1);
  name = name.substr(0, name.find('='));
  if (name.empty() || (oneDash && name.size() == 1)) return {};
  const std::string wanted = lower(name);

  std::vector<std::string_view> exact, prefixed, near;
  // Two letters allow 0 edits, five allow 1, and nine allow 2 (9 / 3 = 3, capped).
  const std::size_t allowed = std::min<std::size_t>(2, wanted.size() / 3);
  std::size_t nearest = allowed;
  for (std::string_view option : known) {
    if (option == name && !oneDash) continue;
    const std::string candidate = lower(option);
    if (candidate == wanted) {
      exact.push_back(option);
    } else if (candidate.starts_with(wanted)) {
      prefixed.push_back(option);
    } else if (const std::size_t d = editDistance(wanted, candidate); d <= nearest) {
      // A closer option drops the farther ones: after a distance of 2, a distance of 1 clears the
      // list and shuts out later 2s.
      if (d < nearest) near.clear();
      nearest = d;
      near.push_back(option);
    }
  }
  for (std::vector<std::string_view>* found : {&exact, &prefixed, &near}) {
    // A group of four or more gives nothing, even when a later group is small enough to show.
    if (!found->empty()) return found->size() <= kMostShown ? *found : std::vector<std::string_view>{};
  }
  return {};
}

std::string didYouMean(std::string_view typed, std::span<const std::string_view> known) {
  const std::vector<std::string_view> found = nearestOptions(typed, known);
  if (found.empty()) return "";
  std::string text = " (did you mean ";
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (k > 0) text += k + 1 == found.size() ? " or " : ", ";
    text += "--";
    text += found[k];
  }
  return text + "?)";
}

}  // namespace pedtally
