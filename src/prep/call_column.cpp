#include "prep/call_column.h"

#include <bit>
#include <span>
#include <utility>

#include "platform/cpu_features.h"

namespace pedtally::prep {

namespace {

constexpr std::uint64_t kLowBits = 0x5555555555555555ull;

std::uint64_t bitOf(std::size_t i) { return std::uint64_t{1} << (2 * (i % CallColumn::kPerWord)); }

// The low bits of the pairs of word `w` that hold individuals of a column of
// `n` (the last word's tail is padding, whatever it holds).
std::uint64_t present(std::size_t w, std::size_t n) {
  const std::size_t inWord = n - w * CallColumn::kPerWord;
  if (inWord >= CallColumn::kPerWord) return kLowBits;
  return kLowBits & ((std::uint64_t{1} << (2 * inWord)) - 1);
}

// The pairs of `word` that hold code k, as their low bits.
std::array<std::uint64_t, 4> planes(std::uint64_t word) {
  const std::uint64_t lo = word & kLowBits, hi = (word >> 1) & kLowBits;
  return {~(lo | hi) & kLowBits, lo & ~hi, hi & ~lo, lo & hi};
}

Call renamed(Call c, const std::vector<std::uint16_t>& newCode) {
  c.a = newCode[c.a];
  c.b = newCode[c.b];
  if (c.typed() && c.a > c.b) std::swap(c.a, c.b);
  return c;
}

bool hasAllele(const Call& c) { return c.a || c.b; }

}  // namespace

IndividualSet::IndividualSet(std::vector<char> flags)
    : flags_(std::move(flags)), mask_(CallColumn::wordsFor(flags_.size()), 0) {
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    if (flags_[i]) mask_[i / CallColumn::kPerWord] |= bitOf(i);
    count_ += flags_[i] != 0;
  }
}

CallColumn CallColumn::packed(std::vector<std::uint64_t> words, std::size_t n,
                              const std::array<Call, 4>& meaning) {
  CallColumn c;
  c.packed_ = true;
  c.words_ = std::move(words);
  c.words_.resize(wordsFor(n));
  c.n_ = n;
  c.meaning_ = meaning;
  return c;
}

std::array<std::uint64_t, 4> CallColumn::codesIn(std::size_t w) const {
  std::array<std::uint64_t, 4> in = planes(words_[w]);
  for (std::uint64_t& v : in) v &= present(w, n_);
  return in;
}

void CallColumn::growUntyped(std::size_t n) {
  if (!packed_) {
    calls_.resize(n, Call{});
    return;
  }
  words_.resize(wordsFor(n), 0);
  for (std::size_t i = n_; i < n; ++i) {
    std::uint64_t& w = words_[i / kPerWord];
    w = (w & ~(3 * bitOf(i))) | bitOf(i);
  }
  n_ = n;
}

void CallColumn::renumber(const std::vector<std::uint16_t>& newCode) {
  for (Call& c : packed_ ? std::span<Call>(meaning_) : std::span<Call>(calls_)) c = renamed(c, newCode);
}

namespace {

// The counts of codes 1, 2 and 3 among the pairs marked in the low bits of
// `in`: three bit counts a word, code 0 being the rest.
template <class Popcount>
std::array<std::size_t, 4> countCodes(const std::vector<std::uint64_t>& words, std::size_t n,
                                      const std::uint64_t* use, std::size_t total, Popcount popcount) {
  std::size_t lowSet = 0, highSet = 0, both = 0;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::uint64_t in = present(w, n) & (use ? use[w] : kLowBits);
    const std::uint64_t lo = words[w] & in, hi = (words[w] >> 1) & in;
    lowSet += popcount(lo);
    highSet += popcount(hi);
    both += popcount(lo & hi);
  }
  return {total - lowSet - highSet + both, lowSet - both, highSet - both, both};
}

std::size_t portableCount(std::uint64_t v) { return static_cast<std::size_t>(std::popcount(v)); }

// Built for the popcnt instruction, which the baseline x86-64 target lacks:
// the portable count is a call into libgcc a word.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("popcnt"))) std::array<std::size_t, 4> countCodesPopcnt(
    const std::vector<std::uint64_t>& words, std::size_t n, const std::uint64_t* use, std::size_t total) {
  return countCodes(words, n, use, total,
                    [](std::uint64_t v) { return static_cast<std::size_t>(__builtin_popcountll(v)); });
}
#endif

}  // namespace

std::array<std::size_t, 4> CallColumn::codeCounts(const IndividualSet* use) const {
  const std::uint64_t* mask = use ? use->mask().data() : nullptr;
  const std::size_t total = use ? use->count() : n_;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (pedtally::cpuFeatures().popcnt) return countCodesPopcnt(words_, n_, mask, total);
#endif
  return countCodes(words_, n_, mask, total, portableCount);
}

void CallColumn::markCarriers(std::vector<std::uint64_t>& carriers) const {
  if (!packed_) {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (hasAllele(calls_[i])) carriers[i / kPerWord] |= bitOf(i);
    }
    return;
  }
  for (std::size_t w = 0; w < words_.size(); ++w) {
    const std::array<std::uint64_t, 4> p = planes(words_[w]);
    std::uint64_t carry = 0;
    for (unsigned k = 0; k < 4; ++k) {
      if (hasAllele(meaning_[k])) carry |= p[k];
    }
    carriers[w] |= carry & present(w, n_);
  }
}

}  // namespace pedtally::prep
