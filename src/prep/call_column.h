// The genotypes of one marker, a Call per individual of the dataset, held in
// one of two forms: the calls themselves (what the text readers make), or a
// PLINK .bed row as the file has it, two bits an individual, with the call
// each of the four codes stands for. A .bed marker thus takes a quarter of a
// byte per individual instead of four, numbering its alleles renames four
// calls instead of every genotype, and the rules that count (frequencies,
// missing rates, carriers) count 32 individuals a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace pedtally::prep {

// The two alleles of one genotype, as codes into Marker::alleles (code k is
// alleles[k - 1]); 0 is missing. Half-missing genotypes are kept as read.
struct Call {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  bool typed() const { return a != 0 && b != 0; }
};

// The individuals a count is taken over (the founders, everyone): a flag
// each, and the same flags laid out as two-bit codes are (the low bit of each
// pair), so that a packed column counts them with popcounts.
class IndividualSet {
 public:
  explicit IndividualSet(std::vector<char> flags);
  IndividualSet(std::initializer_list<char> flags) : IndividualSet(std::vector<char>(flags)) {}

  std::size_t size() const { return flags_.size(); }
  bool operator[](std::size_t i) const { return flags_[i] != 0; }
  const std::vector<std::uint64_t>& mask() const { return mask_; }
  std::size_t count() const { return count_; }  // of the individuals in the set

 private:
  std::vector<char> flags_;
  std::vector<std::uint64_t> mask_;
  std::size_t count_ = 0;
};

class CallColumn {
 public:
  // Words of 32 two-bit codes: individual i is bits 2(i mod 32) and up of
  // word i / 32, which is the byte order of a .bed row read into
  // little-endian words.
  static constexpr std::size_t kPerWord = 32;
  static std::size_t wordsFor(std::size_t n) { return (n + kPerWord - 1) / kPerWord; }

  CallColumn() = default;
  // Not explicit: a column of calls is its calls.
  CallColumn(std::vector<Call> calls) : calls_(std::move(calls)) {}
  // A .bed row of `n` individuals in wordsFor(n) words; code k stands for
  // meaning[k], and code 1 (missing in a .bed) must stand for no allele.
  static CallColumn packed(std::vector<std::uint64_t> words, std::size_t n,
                           const std::array<Call, 4>& meaning);

  bool isPacked() const { return packed_; }
  std::size_t size() const { return packed_ ? n_ : calls_.size(); }
  bool empty() const { return size() == 0; }
  Call operator[](std::size_t i) const { return packed_ ? meaning_[code(i)] : calls_[i]; }

  // The calls form only (the text readers).
  void push_back(Call c) { calls_.push_back(c); }
  void reserve(std::size_t n) { calls_.reserve(n); }
  void assign(std::size_t n, Call c) { calls_.assign(n, c); }
  void set(std::size_t i, Call c) { calls_[i] = c; }

  // The packed form only.
  unsigned code(std::size_t i) const {
    return static_cast<unsigned>(words_[i / kPerWord] >> (2 * (i % kPerWord))) & 3u;
  }
  const std::uint64_t* words() const { return words_.data(); }
  // The individuals of word w with each code, as the low bits of their pairs
  // (none in the padding of the last word).
  std::array<std::uint64_t, 4> codesIn(std::size_t w) const;
  const std::array<Call, 4>& meaning() const { return meaning_; }

  // Grows to `n` individuals, the new ones without a genotype.
  void growUntyped(std::size_t n);
  // Renames allele k to newCode[k] (0 stays 0), the smaller allele of a
  // typed call first.
  void renumber(const std::vector<std::uint16_t>& newCode);

  // Calls f(call, count) for the calls of the individuals in `use` (all of
  // them when null): once per individual in the calls form, once per code
  // held by any of them in the packed form. Sums over it are the same in
  // both forms.
  template <class F>
  void forEachCall(const IndividualSet* use, F&& f) const {
    if (!packed_) {
      for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (!use || (*use)[i]) f(calls_[i], std::size_t{1});
      }
      return;
    }
    const std::array<std::size_t, 4> counts = codeCounts(use);
    for (unsigned k = 0; k < 4; ++k) {
      if (counts[k]) f(meaning_[k], counts[k]);
    }
  }

  // Marks in `carriers` (wordsFor(size()) words laid out as the codes, the
  // low bit of each pair) the individuals whose call has an allele.
  void markCarriers(std::vector<std::uint64_t>& carriers) const;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Call;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Call;
    const_iterator(const CallColumn* c, std::size_t i) : c_(c), i_(i) {}
    Call operator*() const { return (*c_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const CallColumn* c_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  std::array<std::size_t, 4> codeCounts(const IndividualSet* use) const;

  bool packed_ = false;
  std::vector<Call> calls_;
  std::vector<std::uint64_t> words_;
  std::size_t n_ = 0;
  std::array<Call, 4> meaning_{};
};

}  // namespace pedtally::prep
