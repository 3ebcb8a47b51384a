// The genotype file read on several threads.
//
// The serial reader (genotype_reader.h) takes the file as one stream of
// numbers, so that it can say exactly where anything is wrong. Nearly every
// file has a plainer layout, which lets the work be shared out: the two
// numbers of the file's first line, then per family a line of its two
// numbers followed by one line per individual holding all of that
// individual's numbers (blank lines anywhere). Lines are found at the speed
// of memchr on the file mapped into memory; the individuals' lines are then
// parsed, checked and encoded in parallel, a window of the file at a time.
//
// Whatever would make the serial reader say something besides its progress
// lines (a number of the wrong kind, an allele beyond the marker's count, a
// file that ends early) and whatever does not fit the layout send the file
// back to the serial reader, which then reads it from the start with all of
// its messages. So the store and standard output are those of the serial
// reader, whichever reads the file.
#pragma once

#include "engine/genotype_store.h"
#include "engine/mapped_file.h"
#include "files/input_files.h"

namespace pedtally {

// Loads `path` into `store` (laid out after `map`) on `threads` threads and
// prints the reader's progress lines. False, with nothing printed and the
// store empty, where the serial reader must read the file.
bool loadGenotypesInParallel(const char* path, const MarkerMap& map, GenotypeStore& store,
                             int threads);
// The same on a file already mapped. A file cut while it is read (a page of
// the map gone) is left to the serial reader too, which then says where it
// ends.
bool loadGenotypesInParallel(const MappedFile& file, const MarkerMap& map, GenotypeStore& store,
                             int threads);

}  // namespace pedtally
