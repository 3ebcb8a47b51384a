#include "vcf_text.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>

#include <cstring>
#include <memory>

#include "line_reader.h"

namespace prep {

// Appends what the file holds up to the next newline or the end of its
// buffered data; `ended` is set when the newline was met (not taken into
// the line). False at the end of the file.
bool VcfTextLines::appendChunk(kstring_t& line, std::size_t cap, bool& ended) {
  const char* data;
  std::size_t available;
  BGZF* bgzf = file_->is_bgzf ? file_->fp.bgzf : nullptr;
  char plain[65536];
  if (bgzf) {
    if (bgzf->block_offset >= bgzf->block_length) {
      if (bgzf_read_block(bgzf) != 0) throw InputError(path_ + ": cannot read: the compressed data is damaged");
      if (bgzf->block_length == 0) return false;
    }
    data = static_cast<const char*>(bgzf->uncompressed_block) + bgzf->block_offset;
    available = static_cast<std::size_t>(bgzf->block_length - bgzf->block_offset);
  } else {
    const ssize_t n = hgetln(plain, sizeof plain, file_->fp.hfile);
    if (n < 0) throw InputError(path_ + ": read error");
    if (n == 0) return false;
    data = plain;
    available = static_cast<std::size_t>(n);
  }
  const char* newline = static_cast<const char*>(std::memchr(data, '\n', available));
  const std::size_t take = newline ? static_cast<std::size_t>(newline - data) : available;
  if (line.l + take > cap) failLineTooLong(path_, line_ + 1, cap);
  if (kputsn(data, take, &line) < 0) {
    throw InputError(path_ + ":" + std::to_string(line_ + 1) + ": cannot allocate memory for the line");
  }
  ended = newline != nullptr;
  if (bgzf) bgzf->block_offset += static_cast<int>(take + ended);
  return true;
}

bool VcfTextLines::next(kstring_t& line, std::size_t cap) {
  ks_clear(&line);
  bool ended = false, any = false;
  while (!ended && appendChunk(line, cap, ended)) any = true;
  if (!any) return false;
  ++line_;
  if (line.l > 0 && line.s[line.l - 1] == '\r') line.s[--line.l] = '\0';
  if (!line.s && kputsn("", 0, &line) < 0) throw InputError(path_ + ": cannot allocate memory");
  return true;
}

bcf_hdr_t* readVcfTextHeader(VcfTextLines& lines) {
  kstring_t line = KS_INITIALIZE, text = KS_INITIALIZE;
  const std::unique_ptr<kstring_t, void (*)(kstring_t*)> freeLine(&line, ks_free);
  const std::unique_ptr<kstring_t, void (*)(kstring_t*)> freeText(&text, ks_free);
  for (;;) {
    if (!lines.next(line, kVcfHeaderLineCap)) {
      failAt(lines.path(), 0, "a VCF header ending in the line #CHROM", "the end of the file");
    }
    if (line.l == 0 || line.s[0] != '#') {
      failAt(lines.path(), lines.line(), "a VCF header line (## or #CHROM)",
             shown(std::string(line.s, line.l)));
    }
    if (kputsn(line.s, line.l, &text) < 0 || kputsn("\n", 1, &text) < 0) {
      throw InputError(lines.path() + ": cannot allocate memory for the header");
    }
    if (std::strncmp(line.s, "#CHROM", 6) == 0) break;
  }
  bcf_hdr_t* hdr = bcf_hdr_init("r");
  if (!hdr || bcf_hdr_parse(hdr, text.s) != 0) {
    if (hdr) bcf_hdr_destroy(hdr);
    failAt(lines.path(), 0, "a VCF header", "none that htslib can read");
  }
  return hdr;
}

}  // namespace prep
