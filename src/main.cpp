#include "pedtally_main.h"

int main(int argc, char** argv) { return pedtally::runPedTally(argc, argv); }
