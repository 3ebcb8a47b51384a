#include "engine/parallel_genotype_load.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "engine/parallel_for.h"
#include "files/token_reader.h"

namespace pedtally {

namespace {

// The file mapped read-only; empty when it cannot be (not a regular file,
// empty, or the map refused).
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Lets the pages of [0, end) go: they are read once.
  void release(std::size_t end) const {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = end / page * page;
    if (bytes) ::madvise(const_cast<char*>(data_), bytes, MADV_DONTNEED);
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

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
  Line line;
  int nFamilies, second;
  if (!nextLine(at, end, line) || !twoNumbers(line, nFamilies, second) || nFamilies < 0) return false;

  std::vector<Line> window;
  std::vector<int> windowIndividual;
  std::atomic<bool> failed{false};
  auto parseWindow = [&] {
    parallelFor(window.size(), threads, [&](std::size_t b, std::size_t e) {
      for (std::size_t k = b; k < e && !failed.load(std::memory_order_relaxed); ++k) {
        if (!readIndividual(window[k], windowIndividual[k], nAlleles, store)) failed = true;
      }
    });
    if (!window.empty()) file.release(static_cast<std::size_t>(window.back().end - file.data()));
    window.clear();
    windowIndividual.clear();
    return !failed;
  };
  const char* windowStart = at;
  for (int f = 0; f < nFamilies; ++f) {
    int famId, nInd;
    if (!nextLine(at, end, line) || !twoNumbers(line, famId, nInd) || nInd < 0) return false;
    store.addFamily(famId, nInd);
    for (int i = 0; i < nInd; ++i) {
      if (!nextLine(at, end, line)) return false;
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
