#include "engine/parallel_genotype_load.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "engine/mapped_file.h"
#include "engine/parallel_for.h"
#include "files/token_reader.h"

namespace pedtally {

namespace {

struct Line {
  const char* begin;
  const char* end;
};

// The next line that holds more than white space.
bool nextLine(const char*& at, const char* end, Line& line) {
  while (at < end) {
    const char* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* stop = nl ? nl : end;
    const char* p = at;
    at = nl ? nl + 1 : end;
    while (p < stop && isTokenSpace(*p)) ++p;
    if (p < stop) {
      line = {p, stop};
      return true;
    }
  }
  return false;
}

// The numbers of a line one at a time: plain decimal integers (an optional
// minus sign, at most ten digits, within the int range), as the serial
// reader's quick path takes them. Anything else is left to that reader.
class LineNumbers {
 public:
  explicit LineNumbers(const Line& line) : p_(line.begin), end_(line.end) {}

  bool next(int& value) {
    while (p_ < end_ && isTokenSpace(*p_)) ++p_;
    if (p_ == end_) return false;
    const char* stop = plainInt(p_, end_, value);
    if (!stop || (stop < end_ && !isTokenSpace(*stop))) return false;
    p_ = stop;
    return true;
  }
  // Nothing but white space is left.
  bool done() {
    while (p_ < end_ && isTokenSpace(*p_)) ++p_;
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;
};

bool twoNumbers(const Line& line, int& a, int& b) {
  LineNumbers in(line);
  return in.next(a) && in.next(b) && in.done();
}

// One individual's line into the store; false where the serial reader must
// see it.
bool readIndividual(const Line& line, int x, const std::vector<int>& nAlleles, GenotypeStore& store) {
  LineNumbers in(line);
  int id, father, mother, fourth;
  if (!in.next(id) || !in.next(father) || !in.next(mother) || !in.next(fourth)) return false;
  int typed = 0;
  const int markers = static_cast<int>(nAlleles.size());
  for (int g = 0; g < markers; ++g) {
    int a1, a2;
    if (!in.next(a1) || !in.next(a2)) return false;
    const int n = nAlleles[static_cast<std::size_t>(g)];
    if (a1 < 0 || a2 < 0 || a1 > n || a2 > n) return false;
    typed |= a1 | a2;
    store.setGenotypeOf(x, g, a1, a2);
  }
  if (!in.done()) return false;
  const std::size_t i = static_cast<std::size_t>(x);
  store.indId[i] = id;
  store.fatherId[i] = father;
  store.motherId[i] = mother;
  store.typed[i] = typed != 0;
  return true;
}

// Bytes of the file parsed at a time: the pages behind them are let go.
constexpr std::size_t kWindow = std::size_t{256} << 20;

bool readAll(const MappedFile& file, const MarkerMap& map, GenotypeStore& store, int threads) {
  std::vector<int> nAlleles;
  for (int c = 0; c < map.nChrom; ++c) {
    nAlleles.insert(nAlleles.end(), map.nAlleles[static_cast<std::size_t>(c)].begin(),
                    map.nAlleles[static_cast<std::size_t>(c)].end());
  }
  const char* at = file.data();
  const char* end = at + file.size();
  // Every read of the map goes through file.read(): false also when the
  // file was cut under it.
  Line line;
  auto lineOfTwo = [&](int& a, int& b) {
    bool ok = false;
    return file.read([&] { ok = nextLine(at, end, line) && twoNumbers(line, a, b); }) && ok;
  };
  int nFamilies, second;
  if (!lineOfTwo(nFamilies, second) || nFamilies < 0) return false;

  std::vector<Line> window;
  std::vector<int> windowIndividual;
  std::atomic<bool> failed{false};
  auto parseWindow = [&] {
    parallelFor(window.size(), threads, [&](std::size_t b, std::size_t e) {
      const bool read = file.read([&] {
        for (std::size_t k = b; k < e && !failed.load(std::memory_order_relaxed); ++k) {
          if (!readIndividual(window[k], windowIndividual[k], nAlleles, store)) failed = true;
        }
      });
      if (!read) failed = true;
    });
    if (!window.empty()) file.release(static_cast<std::size_t>(window.back().end - file.data()));
    window.clear();
    windowIndividual.clear();
    return !failed;
  };
  const char* windowStart = at;
  for (int f = 0; f < nFamilies; ++f) {
    int famId, nInd;
    if (!lineOfTwo(famId, nInd) || nInd < 0) return false;
    store.addFamily(famId, nInd);
    for (int i = 0; i < nInd; ++i) {
      bool found = false;
      if (!file.read([&] { found = nextLine(at, end, line); }) || !found) return false;
      // The identifiers come with the line; the row is made here, in order.
      store.addIndividual(f, 0, 0, 0);
      store.typed.push_back(0);
      window.push_back(line);
      windowIndividual.push_back(static_cast<int>(store.indId.size()) - 1);
      if (static_cast<std::size_t>(at - windowStart) >= kWindow) {
        if (!parseWindow()) return false;
        windowStart = at;
      }
    }
  }
  if (!parseWindow()) return false;

  printFamilyLines(store);
  return true;
}

}  // namespace

bool loadGenotypesInParallel(const char* path, const MarkerMap& map, GenotypeStore& store,
                             int threads) {
  const MappedFile file(path);
  return loadGenotypesInParallel(file, map, store, threads);
}

bool loadGenotypesInParallel(const MappedFile& file, const MarkerMap& map, GenotypeStore& store,
                             int threads) {
  if (!file.data()) return false;
  store.layout(map);
  bool done = false;
  try {
    done = readAll(file, map, store, threads);
  } catch (const std::bad_alloc&) {
    // The serial reader says which table did not fit.
  } catch (const std::length_error&) {
  }
  if (!done) store = GenotypeStore();
  return done;
}

}  // namespace pedtally
