/*
 * Flattens the loaded inputs into bytes and rebuilds them from those bytes. HeadWriter and
 * HeadReader mirror each other and the format carries no field tags, so the order of writes in
 * InputsImage's constructor must match the order of reads in InputsBuilder::readHead. InputsImage
 * holds the head as bytes but copies genotype codes straight from the store when a range is asked
 * for. InputsBuilder gathers the head, parses it once complete, then fills codes individual by
 * individual; finish must follow the last piece.
 */
#include "mpi/mpi_inputs.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <type_traits>

namespace pedtally {

namespace {

// Containers go as a 64-bit count and then their items: three 4-byte ints take 8 + 12 = 20 bytes.
class HeadWriter {
 public:
  explicit HeadWriter(std::vector<char>& out) : out_(out) {}
  template <class T>
  void operator()(const T& value) { put(value); }
  template <class T>
  void put(const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
      const char* p = reinterpret_cast<const char*>(&value);
      out_.insert(out_.end(), p, p + sizeof value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      put(static_cast<std::uint64_t>(value.size()));
      out_.insert(out_.end(), value.begin(), value.end());
    } else {
      put(static_cast<std::uint64_t>(value.size()));
      using E = typename T::value_type;
      if constexpr (std::is_arithmetic_v<E>) {
        const char* p = reinterpret_cast<const char*>(value.data());
        out_.insert(out_.end(), p, p + value.size() * sizeof(E));
      } else {
        for (const E& e : value) put(e);
      }
    }
  }

 private:
  std::vector<char>& out_;
};

class HeadReader {
 public:
  explicit HeadReader(const std::vector<char>& in) : in_(in) {}
  template <class T>
  void operator()(T& value) { get(value); }
  template <class T>
  void get(T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
      std::memcpy(&value, take(sizeof value), sizeof value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      const std::size_t n = count(1);
      const char* p = take(n);
      value.assign(p, n);
    } else {
      using E = typename T::value_type;
      // An item that is itself a string or container takes at least 8 bytes, its own count, so 8
      // is the floor used to bound n before the resize.
      const std::size_t n = count(std::is_arithmetic_v<E> ? sizeof(E) : 8);
      value.resize(n);
      if constexpr (std::is_arithmetic_v<E>) {
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (n > 0) std::memcpy(value.data(), take(n * sizeof(E)), n * sizeof(E));
      } else {
        for (E& e : value) get(e);
      }
    }
  }
  bool done() const { return at_ == in_.size(); }

 private:
  // A count of items of at least `itemBytes` bytes each, checked against
  // what is left, so that a damaged head cannot ask for absurd memory.
  std::size_t count(std::size_t itemBytes) {
    std::uint64_t n;
    get(n);
    // Dividing what is left, rather than multiplying n, cannot overflow: with 40 bytes left and
    // 4-byte items, any n above 10 is refused.
    if (n > (in_.size() - at_) / itemBytes) throw std::runtime_error("the inputs' head is damaged");
    return static_cast<std::size_t>(n);
  }
  const char* take(std::size_t n) {
    if (n > in_.size() - at_) throw std::runtime_error("the inputs' head is damaged");
    const char* p = in_.data() + at_;
    at_ += n;
    return p;
  }
  const std::vector<char>& in_;
  std::size_t at_ = 0;
};

// The map's fields in the head's order, to a HeadWriter or from a
// HeadReader.
template <class Io, class Map>
void mapFields(Io& io, Map& map) {
  io(map.nChrom);
  io(map.nMarkers);
  io(map.recFrac);
  io(map.nAlleles);
  io(map.alleleFreq);
}

// The genotypes the store keeps in its exception lists, by individual and
// marker: (individual, marker, allele 1, allele 2).
std::vector<int> exceptionsOf(const GenotypeStore& store) {
  std::vector<std::tuple<int, int, int, int>> found;
  const auto n = static_cast<int>(store.indId.size());
  for (int m = 0; m < store.nMarkersTotal(); ++m) {
    const MarkerCoding& c = store.coding(m);
    // Only a code equal to the marker's escape needs its alleles sent apart; other genotypes
    // travel fully in the codes.
    if (c.width == 8 || !store.hasEscapes(m)) continue;
    for (int x = 0; x < n; ++x) {
      if (store.code(x, m) != c.escape) continue;
      int a1, a2;
      store.decode(x, m, a1, a2);
      found.emplace_back(x, m, a1, a2);
    }
  }
  // Found marker by marker, but endIndividual reads them with one forward cursor, so they must be
  // ordered by individual, then marker: (5, 0) and (2, 1) become (2, 1), (5, 0).
  std::sort(found.begin(), found.end());
  std::vector<int> flat;
  flat.reserve(4 * found.size());
  for (const auto& [x, m, a1, a2] : found) flat.insert(flat.end(), {x, m, a1, a2});
  return flat;
}

}  // namespace

InputsImage::InputsImage(const MarkerMap& map, const GenotypeStore& store,
                         const std::vector<std::string>& idColumns)
    : store_(store), codeBytes_(store.indId.size() * store.bytesPerIndividual()) {
  HeadWriter w(head_);
  mapFields(w, map);
  // Lets the receiver check that the layout it derives from the map has the same width.
  w.put(static_cast<std::uint64_t>(store.bytesPerIndividual()));
  for (const auto* v : {&store.famId, &store.nInd, &store.firstIndividual, &store.family, &store.indId,
                        &store.fatherId, &store.motherId, &store.typed}) {
    w.put(*v);
  }
  w.put(exceptionsOf(store));
  w.put(idColumns);
}

// The range may cross from head to codes and must end within size(). With a head of 100 bytes and
// a width of 10, at = 95 and n = 20 gives 5 head bytes, all 10 of individual 0 and 5 of individual
// 1.
void InputsImage::copy(std::uint64_t at, std::size_t n, char* out) const {
  if (at < head_.size()) {
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, head_.size() - at));
    std::memcpy(out, head_.data() + at, k);
    at += k;
    out += k;
    n -= k;
  }
  const std::size_t width = store_.bytesPerIndividual();
  while (n > 0) {
    const std::uint64_t code = at - head_.size();
    const auto x = static_cast<int>(code / width);
    const auto within = static_cast<std::size_t>(code % width);
    const std::size_t k = std::min(n, width - within);
    std::memcpy(out, store_.codesOf(x) + within, k);
    at += k;
    out += k;
    n -= k;
  }
}

InputsBuilder::InputsBuilder(MarkerMap& map, GenotypeStore& store, std::vector<std::string>& idColumns,
                             std::uint64_t headBytes, std::uint64_t size)
    : map_(map), store_(store), idColumns_(idColumns), headBytes_(headBytes), size_(size) {
  // Keeps size_ - headBytes_ from wrapping in the later checks.
  if (headBytes > size) throw std::runtime_error("the inputs' head is damaged");
  head_.reserve(static_cast<std::size_t>(headBytes));
}

void InputsBuilder::readHead() {
  HeadReader r(head_);
  mapFields(r, map_);
  std::uint64_t width;
  r.get(width);
  for (auto* v : {&famId_, &nInd_, &firstIndividual_, &family_, &indId_, &fatherId_, &motherId_, &typed_}) {
    r.get(*v);
  }
  r.get(exceptions_);
  r.get(idColumns_);
  if (!r.done()) throw std::runtime_error("the inputs' head is damaged");
  // The layout depends on the map, so it follows the map's fields and precedes any use of
  // bytesPerIndividual.
  store_.layout(map_);
  const std::size_t n = indId_.size();
  // Later code indexes these arrays by individual or family without further checks, and relies on
  // the code bytes being exactly n * width.
  if (store_.bytesPerIndividual() != width || (size_ - headBytes_) != n * width ||
      family_.size() != n || fatherId_.size() != n || motherId_.size() != n || typed_.size() != n ||
      nInd_.size() != famId_.size() || firstIndividual_.size() != famId_.size()) {
    throw std::runtime_error("the inputs do not agree with their map");
  }
  store_.famId.reserve(famId_.size());
  store_.nInd.reserve(famId_.size());
  store_.firstIndividual.reserve(famId_.size());
  store_.reserveIndividuals(n);
  store_.reserveCodeBlock(n);
  // Swapping with an empty vector releases the head's memory, which clear() would keep.
  std::vector<char>().swap(head_);
  headRead_ = true;
}

// With first individuals {0, 3, 3}, x = 3 adds families 1 and 2 before individual 3.
void InputsBuilder::beginIndividual(std::size_t x) {
  // The families that start before it or with it, as the loader adds each
  // family before its individuals.
  for (; nextFamily_ < famId_.size() && static_cast<std::size_t>(firstIndividual_[nextFamily_]) <= x;
       ++nextFamily_) {
    store_.addFamily(famId_[nextFamily_], nInd_[nextFamily_]);
  }
  store_.addIndividual(family_[x], indId_[x], fatherId_[x], motherId_[x]);
  ++begun_;
}

// Runs once the individual's codes are all copied in; the exception cursor stops at the first
// entry of another individual.
void InputsBuilder::endIndividual(std::size_t x) {
  // The escaped genotypes go through the loader's own entry point, marker
  // by marker in order, while x is the last individual added.
  for (; nextException_ + 4 <= exceptions_.size() &&
         static_cast<std::size_t>(exceptions_[nextException_]) == x;
       nextException_ += 4) {
    store_.setGenotype(exceptions_[nextException_ + 1], exceptions_[nextException_ + 2],
                       exceptions_[nextException_ + 3]);
  }
  store_.setTyped(typed_[x]);
  ++ended_;
}

void InputsBuilder::take(const char* data, std::size_t n) {
  if (n > size_ - taken_) throw std::runtime_error("the inputs are longer than announced");
  while (n > 0) {
    if (!headRead_) {
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, headBytes_ - taken_));
      head_.insert(head_.end(), data, data + k);
      taken_ += k;
      data += k;
      n -= k;
      // The same piece may go on into the codes, so the loop continues with what remains of it.
      if (taken_ == headBytes_) readHead();
      continue;
    }
    // A width of 0 never reaches the division: readHead has then checked that no bytes follow the
    // head.
    const std::size_t width = store_.bytesPerIndividual();
    const std::uint64_t code = taken_ - headBytes_;
    const auto x = static_cast<std::size_t>(code / width);
    const auto within = static_cast<std::size_t>(code % width);
    // Pieces may split an individual. With a width of 10 and pieces of 15, the second piece
    // resumes individual 1 at byte 5 and must not add it again.
    if (within == 0) beginIndividual(x);
    const std::size_t k = std::min(n, width - within);
    std::memcpy(store_.codesToFill(static_cast<int>(x)) + within, data, k);
    taken_ += k;
    data += k;
    n -= k;
    if (within + k == width) endIndividual(x);
  }
}

void InputsBuilder::finish() {
  // The byte count alone would accept an image of size 0, for which no head was ever parsed.
  if (taken_ != size_ || !headRead_) throw std::runtime_error("the inputs are shorter than announced");
  // Individuals without codes (a map without markers has none).
  for (std::size_t x = begun_; x < indId_.size(); ++x) {
    beginIndividual(x);
    endIndividual(x);
  }
  // Families whose first individual lies past the last one were not reached by beginIndividual.
  for (; nextFamily_ < famId_.size(); ++nextFamily_) store_.addFamily(famId_[nextFamily_], nInd_[nextFamily_]);
}

}  // namespace pedtally
