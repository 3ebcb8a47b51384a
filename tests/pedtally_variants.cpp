// The program with its evaluation path chosen on the command line, for the
// tests that compare paths:
//   pedtally_variants reference [err [allPairs]]
//   pedtally_variants engine THREADS [err [allPairs]]
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pair_engine.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "reference") == 0) {
    std::vector<char*> args{argv[0]};
    for (int k = 2; k < argc; ++k) args.push_back(argv[k]);
    return pedtally::runPedTally(static_cast<int>(args.size()), args.data());
  }
  if (argc >= 3 && std::strcmp(argv[1], "engine") == 0) {
    std::vector<char*> args{argv[0]};
    for (int k = 3; k < argc; ++k) args.push_back(argv[k]);
    return pedtally::runPedTallyEngine(static_cast<int>(args.size()), args.data(),
                                       std::atoi(argv[2]));
  }
  return 2;
}
