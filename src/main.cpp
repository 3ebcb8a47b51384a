#include "pair_engine.h"

int main(int argc, char** argv) {
  return pedtally::runPedTallyEngine(argc, argv, pedtally::availableCpus());
}
