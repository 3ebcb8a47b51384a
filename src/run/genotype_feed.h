// The genotypes of a run handed over by something other than a genotype file
// (pedtally --bfile): the feed fills the compact store in bulk with what the
// file would hold, and loadCompactGenotypes prints the lines the reader of
// the file prints.
#pragma once

namespace pedtally {

class GenotypeStore;

class GenotypeFeed {
 public:
  virtual ~GenotypeFeed() = default;
  // Adds to `store`, laid out after the map and holding no one yet, the
  // families, individuals and genotypes of the genotype file it stands for,
  // in the file's order; prints nothing; may throw bad_alloc. Called once.
  virtual void fill(GenotypeStore& store) = 0;
};

}  // namespace pedtally
