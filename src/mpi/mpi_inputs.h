// The walk's inputs as one run of bytes: what process 0 of pedtally-mpi has
// loaded (the map, the genotype store, the identifier columns of --ids),
// broadcast in chunks to the other processes, which rebuild from it exactly
// the state they would have loaded themselves, without reading the files
// (or converting --bfile) each on its own.
//
// The bytes are a head (the map, the pedigree, the genotypes the store
// keeps out of its codes, the identifier columns; some tens of bytes an
// individual) and then every individual's genotype codes as the store holds
// them, individual after individual. Both ends are the same build on the
// same kind of machine, as the processes of one MPI job are: numbers go as
// their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/genotype_store.h"
#include "files/input_files.h"

namespace pedtally {

// Process 0's side: the bytes of loaded inputs, which must stay as they are
// while it is used.
class InputsImage {
 public:
  InputsImage(const MarkerMap& map, const GenotypeStore& store, const std::vector<std::string>& idColumns);

  std::uint64_t headBytes() const { return head_.size(); }
  std::uint64_t size() const { return head_.size() + codeBytes_; }
  // Bytes [at, at + n) of the image into out.
  void copy(std::uint64_t at, std::size_t n, char* out) const;

 private:
  const GenotypeStore& store_;
  std::vector<char> head_;
  std::uint64_t codeBytes_;
};

// The other processes' side: the inputs rebuilt from an image's bytes,
// taken in order in pieces of any size. The map, the store and the columns
// must be empty.
class InputsBuilder {
 public:
  InputsBuilder(MarkerMap& map, GenotypeStore& store, std::vector<std::string>& idColumns,
                std::uint64_t headBytes, std::uint64_t size);

  // The next n bytes of the image.
  void take(const char* data, std::size_t n);
  // After the last byte. Throws std::runtime_error where the bytes were not
  // a whole image.
  void finish();

 private:
  void readHead();
  void beginIndividual(std::size_t x);
  void endIndividual(std::size_t x);

  MarkerMap& map_;
  GenotypeStore& store_;
  std::vector<std::string>& idColumns_;
  const std::uint64_t headBytes_, size_;
  std::uint64_t taken_ = 0;
  std::vector<char> head_;
  bool headRead_ = false;
  std::vector<int> famId_, nInd_, firstIndividual_, family_, indId_, fatherId_, motherId_, typed_;
  std::vector<int> exceptions_;  // individual, marker, first and second allele, in that order
  std::size_t nextFamily_ = 0, nextException_ = 0, begun_ = 0, ended_ = 0;
};

}  // namespace pedtally
