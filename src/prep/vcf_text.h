// The lines of a text VCF (plain, gzip or BGZF), read with a cap on their
// length: htslib's own reading grows a line until the memory is gone, and
// splits it in place as it parses, so that the columns of what was read can
// no longer be counted afterwards.
#pragma once

#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pedtally::prep {

class VcfTextLines {
 public:
  // `file` is open, its format detected and nothing of it read yet.
  VcfTextLines(htsFile* file, std::string path)
      : file_(file), path_(std::move(path)), buffer_(std::size_t{1} << 16) {}

  // The next line into `line`, without its newline (nor a CR before it);
  // false at the end of the file. Throws InputError for a read error or a
  // line longer than `cap` bytes.
  bool next(kstring_t& line, std::size_t cap);
  long line() const { return line_; }
  // Whether the line last read ended in a newline (the last line of a file
  // may not; nor does the one a cut went through).
  bool ended() const { return ended_; }
  const std::string& path() const { return path_; }

 private:
  bool appendChunk(kstring_t& line, std::size_t cap, bool& ended);

  htsFile* file_;
  std::string path_;
  long line_ = 0;
  bool ended_ = false;
  std::vector<char> buffer_;  // read from the file, taken from next_ up to filled_
  std::size_t next_ = 0, filled_ = 0;
};

// The room a record line is given for each sample beyond the first 16 MiB
// (which hold the fixed columns, INFO among them): a GT:AD:DP:GQ:PL column
// of a site with several alleles takes a few hundred bytes.
constexpr std::size_t kVcfBytesPerSample = 1024;

// The header lines (## lines up to and including #CHROM), each of at most
// kVcfHeaderLineCap bytes, parsed by htslib; throws InputError.
constexpr std::size_t kVcfHeaderLineCap = std::size_t{64} << 20;
bcf_hdr_t* readVcfTextHeader(VcfTextLines& lines);

}  // namespace pedtally::prep
